package org.pellwick.imagej;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import ij.IJ;
import ij.ImagePlus;
import ij.ImageStack;
import ij.gui.OvalRoi;
import ij.gui.Roi;
import ij.process.ByteProcessor;
import ij.process.ColorProcessor;
import ij.process.ImageProcessor;
import ij.process.ShortProcessor;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;
import org.pellwick.Cooccurrence;
import org.pellwick.EntropyThreshold;
import org.pellwick.GrayImage;
import org.pellwick.testing.Jvm;

/** The plugin driven as ImageJ drives it, headless; and once through a real macro. */
@Timeout(value = 120, unit = TimeUnit.SECONDS)
class EntropyThresholdPluginTest {
    private static final Path SAMPLE = Path.of(System.getProperty("pellwick.sample_png"));

    @TempDir
    Path dir;

    /** Runs the plugin as ImageJ does, with the options a macro would give. */
    private static EntropyThresholdPlugin run(ImagePlus imp, boolean dark, boolean mask, boolean stack) {
        return run(imp, dark, mask, stack, false);
    }

    /** As run(), with or without a row per level in the Results table, which starts empty. */
    private static EntropyThresholdPlugin run(ImagePlus imp, boolean dark, boolean mask, boolean stack,
            boolean showResults) {
        if (showResults) {
            ij.measure.ResultsTable.getResultsTable().reset();
        }
        EntropyThresholdPlugin plugin = new EntropyThresholdPlugin();
        assertNotEquals(EntropyThresholdPlugin.DONE, plugin.setup("", imp));
        plugin.setOptions(dark, mask, stack);
        plugin.setShowResults(showResults);
        plugin.run(imp.getProcessor());
        return plugin;
    }

    /** The levels of an image file, as the tool reads them. */
    /**
     * A level inside a class of noisy pixels is fragile: the Log says so,
     * with the library's margin (the conformance table's noisy images, one
     * fragile, one not).
     */
    @ParameterizedTest
    @CsvSource({"noisy-high.raw, 0.17", "noisy-low.raw, -"})
    void aFragileLevelIsLoggedWithItsMargin(String file, String margin) throws Exception {
        Path raw = Path.of(System.getProperty("pellwick.conformance"), "images", file);
        ImagePlus imp = new ImagePlus("noisy", new ByteProcessor(64, 64, Files.readAllBytes(raw)));
        java.io.ByteArrayOutputStream printed = new java.io.ByteArrayOutputStream();
        java.io.PrintStream out = System.out;
        System.setOut(new java.io.PrintStream(printed, true, "UTF-8"));
        try {
            run(imp, false, false, false);
        } finally {
            System.setOut(out);
        }
        String log = printed.toString("UTF-8");
        assertEquals(margin.equals("-") ? "" : "Co-occurrence: noisy: the level is fragile (margin " + margin
                + "): it lies inside a class of pixels, and another noise draw may move it\n", log);
    }

    private static GrayImage image(Path file) throws IOException {
        return GrayImage.of(javax.imageio.ImageIO.read(file.toFile()));
    }

    /** The 8-bit levels of a processor, all of them. */
    private static GrayImage levels(ImageProcessor p) {
        int[] v = new int[p.getWidth() * p.getHeight()];
        for (int i = 0; i < v.length; i++) {
            v[i] = p.get(i % p.getWidth(), i / p.getWidth());
        }
        return GrayImage.of(p.getWidth(), p.getHeight(), v);
    }

    /** ImageJ keeps its own classes in the unnamed package: the plugin's jar adds none there. */
    @Test
    void thePluginJarHoldsNoClassInTheUnnamedPackage() throws IOException {
        try (java.util.jar.JarFile jar = new java.util.jar.JarFile(System.getProperty("pellwick.imagej_jar"))) {
            List<String> unnamed = jar.stream().map(java.util.jar.JarEntry::getName)
                    .filter(name -> name.endsWith(".class") && !name.contains("/")).toList();
            assertEquals(List.of(), unnamed);
            assertNotNull(jar.getEntry("org/pellwick/imagej/EntropyThresholdPlugin.class"));
            assertNotNull(jar.getEntry("plugins.config"));
        }
    }

    /** What has no threshold is one message, and the image is left as it was: no exception, no range. */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', textBlock = """
        oval beside the image (makeOval(-40,10,30,30)) | oval -40 10 30 30 | 8      | the selection holds no pixel pairs
        rectangle far outside                          | rect 500 500 20 20 | 8     | the selection holds no pixel pairs
        one-pixel selection                            | rect 5 5 1 1       | 8     | the selection holds no pixel pairs
        flat 16-bit image, all 1000                    | none               | 1000  | the image holds one value only: it has no threshold
        flat 16-bit image, all 65535                   | none               | 65535 | the image holds one value only: it has no threshold
        flat 16-bit image, all 0                       | none               | 0     | the image holds one value only: it has no threshold
        flat 8-bit image                               | none               | 8     | the image holds one value only: it has no threshold
        flat patch of a 16-bit image                   | rect 0 0 10 10     | -1    | the selection holds one value only: it has no threshold
        """)
    void nothingToThresholdIsOneMessageAndNoChange(String name, String selection, int value, String message) {
        ImageProcessor p = value == 8 ? new ByteProcessor(64, 48) : new ShortProcessor(64, 48);
        for (int i = 0; i < p.getPixelCount(); i++) {
            // value 8: an 8-bit image, flat unless a selection is tested; -1: flat top-left, noise elsewhere
            int v = value == 8 ? (selection.equals("none") ? 77 : (i * 37) % 256)
                    : value >= 0 ? value : (i % 64 < 12 && i / 64 < 12 ? 3000 : 1000 + (i * 37) % 900);
            p.set(i, v);
        }
        ImagePlus imp = new ImagePlus(name, p);
        String[] roi = selection.split(" ");
        if (!roi[0].equals("none")) {
            int[] n = Arrays.stream(roi).skip(1).mapToInt(Integer::parseInt).toArray();
            imp.setRoi(roi[0].equals("oval") ? new OvalRoi(n[0], n[1], n[2], n[3]) : new Roi(n[0], n[1], n[2], n[3]));
        }
        EntropyThresholdPlugin plugin = run(imp, false, false, false);
        assertEquals(message, plugin.error());
        assertEquals(ImageProcessor.NO_THRESHOLD, imp.getProcessor().getMinThreshold(), "the range was set");
        assertEquals(-1, plugin.level());
        CooccurrenceThreshold.Result result = CooccurrenceThreshold.run(imp, CooccurrenceThreshold.Options.DEFAULT);
        assertEquals(List.of(false, message, 0), List.of(result.found(), result.error(), result.levels().length),
                "the analysis without the plugin");
    }

    /** A macro value that is not a choice stops the macro, as ImageJ's own commands do. */
    @ParameterizedTest
    @CsvSource({"objects=drak, false", "objects=Dark, false", "objects=dark create, true", "create, true"})
    void aMacroValueOutsideTheChoicesIsAnError(String options, boolean accepted) {
        EntropyThresholdPlugin plugin = new EntropyThresholdPlugin();
        assertEquals(accepted, plugin.macroOptions(options));
        String value = options.replaceFirst("objects=(\\S+).*", "$1");
        assertEquals(accepted ? null : "\"" + value + "\" is not a valid choice for \"objects\": bright or dark",
                plugin.error());
    }

    /**
     * The mask follows ImageJ's binary convention as Convert to Mask does,
     * under either Process › Binary › Options "Black background"; an inverting
     * LUT flips the sides, as it does for ImageJ's own methods.
     */
    @ParameterizedTest
    @CsvSource({"true, false", "false, false", "true, true", "false, true"})
    void masksAndSidesFollowImageJsSettings(boolean blackBackground, boolean invertedLut) {
        boolean saved = ij.Prefs.blackBackground;
        ij.Prefs.blackBackground = blackBackground;
        try {
            ImagePlus imp = IJ.openImage(SAMPLE.toString());
            if (invertedLut) {
                imp.getProcessor().invertLut();
            }
            int level = EntropyThreshold.select(levels(imp.getProcessor()));
            ImagePlus ours = run(imp, false, true, false).mask();

            // ImageJ's binary images: objects 255, the background 0, and an inverting
            // LUT (objects shown black) when "Black background" is off.
            GrayImage sample = levels(IJ.openImage(SAMPLE.toString()).getProcessor());
            assertEquals(GrayImage.of(sample.twoLevel(level, invertedLut)), levels(ours.getProcessor()));
            assertEquals(!blackBackground, ours.isInvertedLut(), "the mask's LUT");

            ImagePlus ranged = IJ.openImage(SAMPLE.toString());
            if (invertedLut) {
                ranged.getProcessor().invertLut();
            }
            run(ranged, false, false, false);
            assertEquals(invertedLut ? 0 : level + 1, ranged.getProcessor().getMinThreshold());
            assertEquals(invertedLut ? level : 255, ranged.getProcessor().getMaxThreshold());
        } finally {
            ij.Prefs.blackBackground = saved;
        }
    }

    @Test
    void setsTheRangeAboveTheLevelOrUpToItForDarkObjects() {
        ImagePlus imp = IJ.openImage(SAMPLE.toString());
        assertEquals(8, imp.getBitDepth());
        int expected = EntropyThreshold.select(levels(imp.getProcessor()));
        EntropyThresholdPlugin plugin = run(imp, false, false, false);
        assertEquals(expected, plugin.level());
        assertEquals(expected + 1, imp.getProcessor().getMinThreshold());
        assertEquals(255, imp.getProcessor().getMaxThreshold());

        ImagePlus again = IJ.openImage(SAMPLE.toString());
        run(again, true, false, false);
        assertEquals(0, again.getProcessor().getMinThreshold());
        assertEquals(expected, again.getProcessor().getMaxThreshold());
    }

    /** The native command-line tool run on FILE into OUTPUT: what it printed. */
    private static Jvm.Run tool(Path file, Path output) {
        Jvm.Run run = Jvm.run(List.of(System.getProperty("pellwick.tool"), file.toString(), output.toString()),
                Map.of());
        assertEquals(0, run.exitCode(), run.stderr());
        return run;
    }

    @Test
    void createsTheMaskThatTheToolWrites() throws Exception {
        ImagePlus imp = IJ.openImage(SAMPLE.toString());
        ImagePlus mask = run(imp, false, true, false).mask();
        assertNotNull(mask);
        Path out = dir.resolve("tool.png");
        tool(SAMPLE, out);
        GrayImage tool = image(out);
        assertEquals(tool, levels(mask.getProcessor()));
        assertEquals(ImageProcessor.NO_THRESHOLD, imp.getProcessor().getMinThreshold(),
                "a mask leaves the image's range alone");
    }

    /** The level from the pixels of a selection, counting only pairs with both pixels inside. */
    private static int levelInside(ImageProcessor p, Roi roi) {
        int w = p.getWidth();
        int h = p.getHeight();
        long[][] counts = new long[256][256];
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                if (!roi.contains(x, y)) {
                    continue;
                }
                if (x + 1 < w && roi.contains(x + 1, y)) {
                    counts[p.get(x, y)][p.get(x + 1, y)]++;
                }
                if (y + 1 < h && roi.contains(x, y + 1)) {
                    counts[p.get(x, y)][p.get(x, y + 1)]++;
                }
            }
        }
        int[][] m = new int[256][256];
        for (int a = 0; a < 256; a++) {
            for (int b = 0; b < 256; b++) {
                m[a][b] = (int) counts[a][b];
            }
        }
        return EntropyThreshold.select(m, 0, 255);
    }

    @Test
    void countsOnlyPairsInsideTheSelection() {
        for (Roi roi : List.of(new Roi(20, 30, 90, 60), new OvalRoi(40, 10, 100, 70))) {
            ImagePlus imp = IJ.openImage(SAMPLE.toString());
            imp.setRoi(roi);
            int whole = EntropyThreshold.select(levels(imp.getProcessor()));
            int expected = levelInside(imp.getProcessor(), roi);
            assertEquals(expected, run(imp, false, false, false).level(), roi.toString());
            assertEquals(expected + 1, imp.getProcessor().getMinThreshold(), roi.toString());
            assertTrue(expected != whole || roi instanceof OvalRoi, "the selection matters: " + whole);
        }
    }

    /**
     * One rule for 16-bit data in every front end: the API, the tool and the
     * plugin choose the same level, put it at the same value in the image's
     * units, and make the same mask. The sample's levels are spread over
     * LOW..HIGH, its darkest and brightest pixels at the ends.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource({"12 bits stored in 16, 1024, 4095", "full 16 bits, 0, 65535",
                "a narrow 16-bit range, 30000, 30400", "8-bit values stored in 16, 0, 255"})
    void sixteenBitImagesAgreeInEveryFrontEnd(String name, int low, int high) throws Exception {
        ImageProcessor p8 = IJ.openImage(SAMPLE.toString()).getProcessor();
        p8.set(0, 0, 0);
        p8.set(1, 0, 255);
        ShortProcessor p16 = new ShortProcessor(p8.getWidth(), p8.getHeight());
        java.awt.image.BufferedImage image = new java.awt.image.BufferedImage(p8.getWidth(), p8.getHeight(),
                java.awt.image.BufferedImage.TYPE_USHORT_GRAY);
        for (int i = 0; i < p8.getPixelCount(); i++) {
            int v = low + p8.get(i) * (high - low) / 255;
            p16.set(i, v);
            image.getRaster().setSample(i % p8.getWidth(), i / p8.getWidth(), 0, v);
        }
        GrayImage api = GrayImage.of(image);
        assertTrue(api.binned() && api.minValue() == low && api.maxValue() == high, name);
        int level = EntropyThreshold.select(api);
        int value = api.value(level);
        assertEquals(value, EntropyThreshold.selectValue(image));
        assertEquals(level, api.bin(value));
        assertTrue(api.bin(value + 1) > level, "the value is the last of its level");

        ImagePlus imp = new ImagePlus(name, p16);
        EntropyThresholdPlugin plugin = run(imp, false, false, false, true);
        assertEquals(level, plugin.level(), "plugin");
        ij.measure.ResultsTable results = ij.measure.ResultsTable.getResultsTable();
        assertEquals(1, results.size());
        assertEquals(List.of(name, 1.0, (double) value, (double) level), List.of(results.getStringValue("Image", 0),
                results.getValue("Slice", 0), results.getValue("Level", 0), results.getValue("Bin", 0)));
        assertEquals(value + 1, imp.getProcessor().getMinThreshold(), "plugin's range");
        assertEquals(high, imp.getProcessor().getMaxThreshold());

        Path png = dir.resolve("in.png");
        javax.imageio.ImageIO.write(image, "png", png.toFile());
        assertEquals(png + ": threshold " + value + " (bin " + level + " of " + low + ".." + high + ")\n",
                tool(png, dir.resolve("o.png")).out(), "tool");
        assertEquals(GrayImage.of(api.twoLevel(level)), image(dir.resolve("o.png")));
    }

    /** 32-bit images: binned over min..max as ImageJ bins them, NaNs left out of every pair. */
    @Test
    void floatImagesAreBinnedOverTheirRangeWithoutTheirNaNs() {
        ImageProcessor p8 = IJ.openImage(SAMPLE.toString()).getProcessor();
        int w = p8.getWidth();
        int h = p8.getHeight();
        ij.process.FloatProcessor f = new ij.process.FloatProcessor(w, h);
        double min = Double.MAX_VALUE;
        double max = -Double.MAX_VALUE;
        for (int i = 0; i < w * h; i++) {
            float v = i % 97 == 0 ? Float.NaN : (float) (-1.5 + p8.get(i) * (4.0 / 255));
            f.setf(i, v);
            if (!Float.isNaN(v)) {
                min = Math.min(min, v);
                max = Math.max(max, v);
            }
        }
        int[] levels = new int[w * h];
        boolean[] counted = new boolean[w * h];
        for (int i = 0; i < w * h; i++) {
            counted[i] = !Float.isNaN(f.getf(i));
            levels[i] = counted[i] ? GrayImage.binOf(f.getf(i), min, max) : 0;
        }
        int expected = EntropyThreshold.select(GrayImage.of(w, h, levels).cooccurrence(counted), 0, 255);
        ImagePlus imp = new ImagePlus("float", f);
        assertEquals(expected, run(imp, false, false, false).level());
        double edge = min + (expected + 1) * ((max - min) / 256.0);
        assertEquals(edge, imp.getProcessor().getMinThreshold(), 1e-6);
        assertEquals(max, imp.getProcessor().getMaxThreshold(), 1e-6);
    }

    /** The montage beside ImageJ's methods: a labelled tile per method, this one's first; the image untouched. */
    @Test
    void comparesWithEveryImageJMethodOnTheSamePixels() {
        ImagePlus imp = IJ.openImage(SAMPLE.toString());
        GrayImage gray = levels(imp.getProcessor());
        CompareMethods plugin = new CompareMethods();
        plugin.setup("", imp);
        plugin.setOptions(false, false, false);
        plugin.run(imp.getProcessor());
        ImagePlus montage = plugin.shownResult();
        int methods = ij.process.AutoThresholder.getMethods().length;
        int rows = (methods + 1 + 5) / 6;
        assertEquals(List.of(6 * 192 + 5 * 4, rows * 128 + (rows - 1) * 4),
                List.of(montage.getWidth(), montage.getHeight()));
        int level = EntropyThreshold.select(gray);
        ImageProcessor m = montage.getProcessor();
        for (int y = 20; y < 128; y++) {  // below the label
            for (int x = 0; x < 192; x++) {
                assertEquals(gray.level(x, y) > level ? 255 : 0, m.get(x, y), x + ", " + y);
            }
        }
        int[] histogram = imp.getProcessor().getHistogram();
        int otsu = new ij.process.AutoThresholder().getThreshold("Otsu", histogram);
        int column = java.util.Arrays.asList(ij.process.AutoThresholder.getMethods()).indexOf("Otsu") + 1;
        int x0 = (column % 6) * (192 + 4);
        int y0 = (column / 6) * (128 + 4);
        for (int y = 20; y < 128; y += 7) {
            for (int x = 0; x < 192; x += 7) {
                assertEquals(gray.level(x, y) > otsu ? 255 : 0, m.get(x0 + x, y0 + y), "Otsu's tile");
            }
        }
        // Every tile carries its label: text over the top left of the two-level picture.
        String[] all = ij.process.AutoThresholder.getMethods();
        for (int tile = 0; tile <= methods; tile++) {
            int t = tile == 0 ? level : new ij.process.AutoThresholder().getThreshold(all[tile - 1], histogram);
            int tx = (tile % 6) * (192 + 4);
            int ty = (tile / 6) * (128 + 4);
            int text = 0;
            for (int y = 2; y < 18; y++) {
                for (int x = 2; x < 90; x++) {
                    text += m.get(tx + x, ty + y) != (gray.level(x, y) > t ? 255 : 0) ? 1 : 0;
                }
            }
            assertTrue(text > 40, "the label of tile " + tile + ": " + text + " pixels of text");
        }
        assertEquals(ImageProcessor.NO_THRESHOLD, imp.getProcessor().getMinThreshold(), "the image is left alone");

        ShowScores scores = new ShowScores();
        scores.setup("", imp);
        scores.setOptions(false, false, false);
        scores.run(imp.getProcessor());
        assertEquals("Scores: " + imp.getTitle(), scores.shownResult().getTitle());
        assertEquals(ImageProcessor.NO_THRESHOLD, imp.getProcessor().getMinThreshold());

        // A 16-bit image: the curve runs along its values, not its bins.
        ImageProcessor deep = new ij.process.ShortProcessor(192, 128);
        for (int i = 0; i < deep.getPixelCount(); i++) {
            deep.set(i, 1000 + 16 * gray.level(i % 192, i / 192));
        }
        ImagePlus deepImage = new ImagePlus("deep", deep);
        ShowScores deepScores = new ShowScores();
        deepScores.setup("", deepImage);
        deepScores.setOptions(false, false, false);
        deepScores.run(deep);
        ij.gui.Plot plot = (ij.gui.Plot) deepScores.shownResult().getProperty(ij.gui.Plot.PROPERTY_KEY);
        double[] limits = plot.getLimits();
        assertEquals(List.of(deep.getStatistics().min, deep.getStatistics().max), List.of(limits[0], limits[1]),
                "the axis in the image's units");
    }

    @Test
    void convertsRgbByImageJsConversionInUse() {
        Random random = new Random(5);
        ColorProcessor rgb = new ColorProcessor(96, 64);
        for (int y = 0; y < 64; y++) {
            for (int x = 0; x < 96; x++) {
                int r = x < 48 ? 200 + random.nextInt(50) : 30 + random.nextInt(60);
                rgb.set(x, y, (r << 16) | (random.nextInt(256) << 8) | random.nextInt(256));
            }
        }
        double[] saved = ColorProcessor.getWeightingFactors();
        try {
            for (double[] weights : new double[][] {{1 / 3.0, 1 / 3.0, 1 / 3.0}, {0.299, 0.587, 0.114}}) {
                ColorProcessor.setWeightingFactors(weights[0], weights[1], weights[2]);
                ByteProcessor gray = rgb.convertToByteProcessor(false);
                int expected = EntropyThreshold.select(levels(gray));
                EntropyThresholdPlugin plugin = run(new ImagePlus("rgb", rgb.duplicate()), false, false, false);
                assertEquals(expected, plugin.level(), weights[0] + " weights");
                assertEquals(GrayImage.of(levels(gray).twoLevel(expected)),
                        levels(plugin.mask().getProcessor()), "an RGB image gets a mask");
            }
        } finally {
            ColorProcessor.setWeightingFactors(saved[0], saved[1], saved[2]);
        }
    }

    @Test
    void thresholdsAStackSliceBySliceOrAsAWhole() {
        ImageStack stack = new ImageStack(64, 48);
        List<int[][]> matrices = new ArrayList<>();
        List<Integer> perSlice = new ArrayList<>();
        for (int s = 0; s < 3; s++) {
            Random random = new Random(s);
            ByteProcessor p = new ByteProcessor(64, 48);
            for (int i = 0; i < p.getPixelCount(); i++) {
                p.set(i, (i % 64 < 20 + 10 * s ? 160 + 20 * s : 40) + random.nextInt(30));
            }
            stack.addSlice("slice " + s, p);
            matrices.add(levels(p).cooccurrence());
            perSlice.add(EntropyThreshold.select(levels(p)));
        }
        ImagePlus imp = new ImagePlus("stack", stack);
        EntropyThresholdPlugin each = run(imp, false, true, false, true);
        assertArrayEquals(perSlice.stream().mapToInt(Integer::intValue).toArray(), each.levels());
        ij.measure.ResultsTable results = ij.measure.ResultsTable.getResultsTable();
        assertEquals(3, results.size(), "a row per slice");
        for (int s = 0; s < 3; s++) {
            assertEquals(List.of(s + 1.0, (double) perSlice.get(s)),
                    List.of(results.getValue("Slice", s), results.getValue("Level", s)));
        }
        assertEquals(3, each.mask().getStackSize());
        for (int s = 0; s < 3; s++) {
            GrayImage slice = levels(stack.getProcessor(s + 1));
            assertEquals(GrayImage.of(slice.twoLevel(perSlice.get(s))),
                    levels(each.mask().getStack().getProcessor(s + 1)), "slice " + s);
        }
        int whole = EntropyThreshold.select(Cooccurrence.sum(matrices), 0, 255);
        EntropyThresholdPlugin all = run(new ImagePlus("stack", stack), false, false, true);
        assertArrayEquals(new int[] {whole}, all.levels());

        // The analysis without the plugin: the same levels, the image left alone.
        CooccurrenceThreshold.Result result = CooccurrenceThreshold.run(imp,
                new CooccurrenceThreshold.Options(false, false, false, false));
        assertArrayEquals(each.levels(), result.levels());
        assertEquals(List.of(true, (double) perSlice.get(2)), List.of(result.found(), result.value(2)));
        assertArrayEquals(new int[] {whole}, CooccurrenceThreshold.run(imp,
                new CooccurrenceThreshold.Options(false, false, true, false)).levels());
        assertEquals(ImageProcessor.NO_THRESHOLD, imp.getProcessor().getMinThreshold(), "the image is left alone");
    }

    /**
     * A real macro, in -batch mode and in ImageJ's window: an image without a
     * threshold is logged and left as it was, and the macro goes on.
     */
    @ParameterizedTest
    @ValueSource(strings = {"-batch", "-macro"})
    void worksFromARealMacroWithTheJarInThePluginsFolder(String mode) throws Exception {
        Path xvfb = Path.of("/usr/bin/xvfb-run");
        assumeTrue(Files.isExecutable(xvfb), "SKIPPED: xvfb-run is not installed (apt-get install xvfb xauth)");
        Path plugins = Files.createDirectories(dir.resolve("plugins"));
        Files.copy(Path.of(System.getProperty("pellwick.imagej_jar")), plugins.resolve("pellwick_imagej.jar"));
        Path macro = dir.resolve("test.ijm");
        Files.writeString(macro, String.join("\n",
                // Masks white on black, as saved below; the other setting's mask is tested headless.
                "setOption(\"BlackBackground\", true);",
                "open(\"" + SAMPLE + "\");",
                "run(\"Co-occurrence Entropy Threshold...\", \"objects=bright create\");",
                "saveAs(\"PNG\", \"" + dir.resolve("mask.png") + "\");",
                "open(\"" + SAMPLE + "\");",
                // The name of earlier versions, which recorded macros call.
                "run(\"Co-occurrence Entropy Threshold\", \"objects=dark show\");",
                "getThreshold(lower, upper);",
                "File.saveString(lower + \" \" + upper + \" \" + getResult(\"Level\", nResults - 1), \""
                        + dir.resolve("range.txt") + "\");",
                "List.setCommands;",
                "File.saveString(List.get(\"Co-occurrence Entropy Threshold...\") + \" \""
                        + " + List.get(\"Co-occurrence Entropy Threshold\") + \" \""
                        + " + List.get(\"Co-occurrence Entropy Scores...\") + \" \""
                        + " + List.get(\"Compare with ImageJ's Methods...\"), \"" + dir.resolve("command.txt")
                        + "\");",
                // A blank frame: no threshold, said in the log; the macro goes on.
                "newImage(\"blank\", \"8-bit black\", 64, 48, 1);",
                "run(\"Co-occurrence Entropy Threshold...\", \"objects=bright show\");",
                "getThreshold(lower, upper);",
                "File.saveString(\"went on \" + lower + \" \" + getResult(\"Level\", nResults - 1), \""
                        + dir.resolve("blank.txt") + "\");",
                mode.equals("-batch") ? "" : "run(\"Clear Results\"); close(\"*\"); run(\"Quit\");", ""));
        // ImageJ's exit status says nothing: the files do. A dialog would hang: the timeout ends it.
        Jvm.Run ij = Jvm.run(List.of("timeout", "100", xvfb.toString(), "-a", Jvm.JAVA,
                "-Dplugins.dir=" + dir, "-cp", System.getProperty("pellwick.ij_jar"), "ij.ImageJ",
                mode, macro.toString()), Map.of(), dir);
        String log = ij.out() + ij.stderr();
        assertEquals("went on -1 NaN", Files.readString(dir.resolve("blank.txt")).trim(), log);
        assertEquals("org.pellwick.imagej.EntropyThresholdPlugin org.pellwick.imagej.EntropyThresholdPlugin"
                + " org.pellwick.imagej.ShowScores org.pellwick.imagej.CompareMethods",
                Files.readString(dir.resolve("command.txt")).trim(), "the commands, and the earlier name: " + log);
        int level = EntropyThreshold.select(image(SAMPLE));
        assertEquals("0 " + level + " " + level, Files.readString(dir.resolve("range.txt")).trim(),
                "the range, and the level in the Results table: " + log);
        assertEquals(GrayImage.of(image(SAMPLE).twoLevel(level)),
                image(dir.resolve("mask.png")), log);
        // -batch: ImageJ's log is standard output, and holds the one line of the blank frame.
        assertEquals(mode.equals("-batch") ? "Co-occurrence: blank: no threshold (the image holds one value only:"
                + " it has no threshold)" : "", log.trim(), "nothing else on standard output");
    }

    /**
     * The dialog on a real display, worked as a user works it: the preview
     * shows the range and follows the objects' choice, switching it off or
     * Cancel puts the image back as it was, OK keeps the range, and "create
     * mask" after a preview leaves the image's range as it was before. On
     * an RGB image, which keeps no range, the preview is an overlay. The Log
     * gives a 16-bit image's level in its units (the sample times 16) and its bin.
     */
    @Test
    void theDialogPreviewsAndCancelLeavesTheImageAsItWas() throws Exception {
        Path xvfb = Path.of("/usr/bin/xvfb-run");
        assumeTrue(Files.isExecutable(xvfb), "SKIPPED: xvfb-run is not installed (apt-get install xvfb xauth)");
        Jvm.Run gui = Jvm.run(List.of("timeout", "100", xvfb.toString(), "-a", "-s", "-screen 0 1100x700x24",
                Jvm.JAVA, "-cp", System.getProperty("java.class.path"), "org.pellwick.imagej.DialogDriver", SAMPLE.toString()),
                Map.of(), dir);
        int level = EntropyThreshold.select(image(SAMPLE));
        String bright = (level + 1) + "..255";
        GrayImage gray = image(SAMPLE);
        java.awt.image.BufferedImage sixteen = new java.awt.image.BufferedImage(gray.width(), gray.height(),
                java.awt.image.BufferedImage.TYPE_USHORT_GRAY);
        for (int i = 0; i < gray.width() * gray.height(); i++) {
            sixteen.getRaster().setSample(i % gray.width(), i / gray.width(), 0,
                    16 * gray.level(i % gray.width(), i / gray.width()));
        }
        GrayImage deep = GrayImage.of(sixteen);
        int deepLevel = EntropyThreshold.select(deep);
        assertEquals(String.join("\n",
                "curve 420x220",
                "preview " + bright,
                "preview-dark 0.." + level,
                "preview-off none",
                "cancel none pixels unchanged windows 1",
                "ok " + bright + " windows 1",
                "mask " + bright + " windows 2 MASK_sample.png pixels unchanged",
                "rgb-preview overlay 1",
                "rgb-cancel overlay none",
                "log Co-occurrence: deep: level " + deep.value(deepLevel) + " (bin " + deepLevel + ")", ""),
                gui.out(), gui.stderr());
        assertEquals(0, gui.exitCode(), gui.stderr());
    }

    @Test
    void declaresItsMenuPlace() throws IOException {
        try (java.util.jar.JarFile jar = new java.util.jar.JarFile(System.getProperty("pellwick.imagej_jar"))) {
            String config = new String(jar.getInputStream(jar.getEntry("plugins.config")).readAllBytes(),
                    java.nio.charset.StandardCharsets.UTF_8);
            assertTrue(config.contains("Image>Adjust, \"Co-occurrence Entropy Threshold...\", "
                    + "org.pellwick.imagej.EntropyThresholdPlugin\n"), config);
        }
    }
}
