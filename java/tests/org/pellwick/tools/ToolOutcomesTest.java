package org.pellwick.tools;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import java.util.function.Function;
import java.util.stream.Stream;
import javax.imageio.IIOImage;
import javax.imageio.ImageIO;
import javax.imageio.ImageReader;
import javax.imageio.ImageWriter;
import javax.imageio.metadata.IIOMetadata;
import javax.imageio.stream.ImageInputStream;
import javax.imageio.stream.ImageOutputStream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.EnumSource;
import org.junit.jupiter.params.provider.MethodSource;
import org.pellwick.Cooccurrence;
import org.pellwick.EntropyThreshold;
import org.pellwick.GrayImage;
import org.pellwick.GrayRule;
import org.pellwick.testing.HostileFiles;
import org.pellwick.testing.Jvm;

/**
 * The image tool is never silently wrong: what it replaces, inputs without a
 * threshold, pages of a stack, values above 8 bits in the image's units, the
 * result record, the gray rule, and the command-line habits users bring.
 */
class ToolOutcomesTest {
    @TempDir
    Path dir;

    private Jvm.Run tool(String... args) {
        return Jvm.run(Jvm.command(List.of(), "org.pellwick.tools.ThresholdImage", args), Map.of(), dir);
    }

    private Path sample(String name) throws IOException {
        return Files.copy(Path.of(System.getProperty("pellwick.sample_png")), dir.resolve(name));
    }

    private static GrayImage read(Path file) throws Cli.Failure {
        return ImageFiles.read(file, Long.MAX_VALUE);
    }

    /** A 16-bit gray image: two regions of noise in 1032..3047, and optionally one hot pixel. */
    static BufferedImage deep(int hot) {
        BufferedImage image = new BufferedImage(80, 60, BufferedImage.TYPE_USHORT_GRAY);
        java.util.Random random = new java.util.Random(7);
        for (int y = 0; y < 60; y++) {
            for (int x = 0; x < 80; x++) {
                double v = (x < 40 ? 2700 : 1500) + random.nextGaussian() * 150;
                image.getRaster().setSample(x, y, 0, (int) Math.max(1032, Math.min(3047, v)));
            }
        }
        if (hot > 0) {
            image.getRaster().setSample(5, 5, 0, hot);
        }
        return image;
    }

    static BufferedImage flat(int type, int value) {
        BufferedImage image = new BufferedImage(40, 30, type);
        for (int y = 0; y < 30; y++) {
            for (int x = 0; x < 40; x++) {
                image.getRaster().setSample(x, y, 0, value);
            }
        }
        return image;
    }

    private static void writeTiff(List<BufferedImage> pages, Path file) throws IOException {
        ImageWriter writer = ImageIO.getImageWritersByFormatName("tiff").next();
        try (ImageOutputStream out = ImageIO.createImageOutputStream(file.toFile())) {
            writer.setOutput(out);
            writer.prepareWriteSequence(null);
            for (BufferedImage page : pages) {
                writer.writeToSequence(new IIOImage(page, null, null), null);
            }
            writer.endWriteSequence();
        } finally {
            writer.dispose();
        }
    }

    private static List<BufferedImage> readPages(Path file) throws IOException {
        List<BufferedImage> pages = new ArrayList<>();
        try (ImageInputStream in = ImageIO.createImageInputStream(file.toFile())) {
            ImageReader reader = ImageIO.getImageReaders(in).next();
            reader.setInput(in);
            for (int i = 0; i < reader.getNumImages(true); i++) {
                pages.add(reader.read(i));
            }
            reader.dispose();
        }
        return pages;
    }

    /** Each pixel of a mask: 1 for an object, 0 for background, whatever values the file holds. */
    private static int[] objects(BufferedImage mask) {
        int[] out = new int[mask.getWidth() * mask.getHeight()];
        mask.getRaster().getSamples(0, 0, mask.getWidth(), mask.getHeight(), 0, out);
        return Arrays.stream(out).map(v -> v > 0 ? 1 : 0).toArray();
    }

    private static int[] expectedObjects(GrayImage image, int level) {
        return objects(image.twoLevel(level));
    }

    // --- What an output may replace -------------------------------------------------------------

    /** A case of replacing: what stands at the output before, the arguments, and the outcome. */
    record Replace(String name, Function<Path, String[]> setup, String target, int exit, boolean replaced,
            String message) {
        @Override
        public String toString() {
            return name;
        }
    }

    static Stream<Replace> replacing() {
        return Stream.of(
                new Replace("a two-file glob: the second image is no output of ours",
                        d -> new String[] {own(d, "a.png"), foreign(d, "b.png")}, "b.png", 2, false,
                        "b.png: exists and this tool did not write it; refusing to replace it (--force replaces"
                                + " it; for many inputs, --out-dir DIR)"),
                new Replace("--force replaces it", d -> new String[] {"--force", own(d, "a.png"), foreign(d, "b.png")},
                        "b.png", 0, true, null),
                new Replace("a file of ours is replaced (PNG)", d -> new String[] {own(d, "a.png"),
                    ours(d, "o.png")}, "o.png", 0, true, null),
                new Replace("a file of ours is replaced (TIFF)", d -> new String[] {own(d, "a.png"),
                    ours(d, "o.tif")}, "o.tif", 0, true, null),
                new Replace("a foreign TIFF", d -> new String[] {own(d, "a.png"), foreign(d, "o.tif")}, "o.tif", 2,
                        false, "o.tif: exists and this tool did not write it"),
                new Replace("a text file with no extension", d -> new String[] {own(d, "a.png"),
                    text(d, "README")}, "README", 2, false, "README: exists and this tool did not write it"),
                new Replace("an empty file holds nothing to lose", d -> new String[] {own(d, "a.png"),
                    text(d, "empty.png")}, "empty.png", 0, true, null),
                new Replace("--compare onto a foreign image", d -> new String[] {"--compare", foreign(d, "c.png"),
                    own(d, "a.png")}, "c.png", 2, false, "c.png: exists and this tool did not write it"),
                new Replace("--plot onto a foreign SVG", d -> new String[] {"--plot", text(d, "p.svg"),
                    own(d, "a.png")}, "p.svg", 2, false, "p.svg: exists and this tool did not write it"),
                new Replace("a device is written through", d -> new String[] {own(d, "a.png"), "/dev/null"}, null,
                        0, false, null),
                new Replace("a batch output that is no file of ours fails that input",
                        d -> new String[] {"--out-dir", "out", own(d, "a.png"), foreignOutput(d, "x.png")},
                        "out/x.png", 1, false, "x.png: exists and this tool did not write it"),
                new Replace("a batch with --force replaces it", d -> new String[] {"--force", "--out-dir", "out",
                    foreignOutput(d, "x.png")}, "out/x.png", 0, true, null),
                new Replace("a batch re-run replaces its own outputs", d -> {
                    ours(d, "out/a.png");
                    return new String[] {"--out-dir", "out", own(d, "a.png")};
                }, "out/a.png", 0, true, null));
    }

    /** The sample under `name`, as an input. */
    private static String own(Path d, String name) {
        Path file = d.resolve(name);
        try {
            if (!Files.exists(file)) {
                Files.copy(Path.of(System.getProperty("pellwick.sample_png")), file);
            }
        } catch (IOException e) {
            throw new java.io.UncheckedIOException(e);
        }
        return name;
    }

    /** An image this tool did not write (ImageIO's), standing at `name`; the last operand is the output. */
    private static String foreign(Path d, String name) {
        String format = name.endsWith(".tif") ? "tiff" : "png";
        HostileFiles.write(HostileFiles.noise(16, 16, BufferedImage.TYPE_BYTE_GRAY, 3), format, d.resolve(name));
        return name;
    }

    /** `name` (a copy of the sample) as an input whose output, out/name, is a foreign image. */
    private static String foreignOutput(Path d, String name) {
        try {
            Files.createDirectories(d.resolve("out"));
        } catch (IOException e) {
            throw new java.io.UncheckedIOException(e);
        }
        foreign(d, "out/" + name);
        return own(d, name);
    }

    /** An output that this tool wrote, at `name`. */
    private static String ours(Path d, String name) {
        own(d, "seed.png");
        try {
            Files.createDirectories(d.resolve(name).toAbsolutePath().getParent());
        } catch (IOException e) {
            throw new java.io.UncheckedIOException(e);
        }
        Jvm.Run run = Jvm.run(Jvm.command(List.of(), "org.pellwick.tools.ThresholdImage", "seed.png", name),
                Map.of(), d);
        assertEquals(0, run.exitCode(), run.stderr());
        try {
            Files.setLastModifiedTime(d.resolve(name), java.nio.file.attribute.FileTime.fromMillis(0));
        } catch (IOException e) {
            throw new java.io.UncheckedIOException(e);
        }
        return name;
    }

    private static String text(Path d, String name) {
        try {
            Files.writeString(d.resolve(name), name.startsWith("empty") ? "" : "notes\n");
        } catch (IOException e) {
            throw new java.io.UncheckedIOException(e);
        }
        return name;
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("replacing")
    void anExistingFileIsReplacedOnlyWhenThisToolWroteItOrWithForce(Replace c) throws IOException {
        String[] args = c.setup().apply(dir);
        Path target = c.target() == null ? null : dir.resolve(c.target());
        byte[] before = target != null && Files.isRegularFile(target) ? Files.readAllBytes(target) : null;
        java.nio.file.attribute.FileTime time = before == null ? null : Files.getLastModifiedTime(target);
        Jvm.Run run = tool(args);
        assertEquals(c.exit(), run.exitCode(), run.stderr());
        if (c.message() != null) {
            assertTrue(run.stderr().contains(c.message()), run.stderr());
        }
        if (before != null) {
            boolean same = Arrays.equals(before, Files.readAllBytes(target))
                    && time.equals(Files.getLastModifiedTime(target));
            assertEquals(!c.replaced(), same, "replaced");
        }
        try (Stream<Path> files = Files.walk(dir)) {
            assertEquals(List.of(), files.filter(f -> f.getFileName().toString().endsWith(".part")).toList());
        }
    }

    // --- No threshold -------------------------------------------------------------------------

    /** Inputs without a threshold: their line, JSON, results row, mask and exit status. */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', textBlock = """
        flat 8-bit     | one gray level
        flat 16-bit    | one gray level
        one pixel      | no pairs of pixels
        """)
    void noThresholdIsAnOutcomeSaidEverywhere(String kind, String reason) throws Exception {
        BufferedImage image = switch (kind) {
            case "flat 8-bit" -> flat(BufferedImage.TYPE_BYTE_GRAY, 77);
            case "flat 16-bit" -> flat(BufferedImage.TYPE_USHORT_GRAY, 40000);
            default -> new BufferedImage(1, 1, BufferedImage.TYPE_BYTE_GRAY);
        };
        HostileFiles.write(image, "png", dir.resolve("f.png"));
        own(dir, "good.png");

        Jvm.Run single = tool("f.png", "m.png");
        assertEquals(0, single.exitCode(), single.stderr());
        assertEquals("f.png: no threshold (" + reason + ")\n", single.out());
        assertEquals("ThresholdImage: warning: f.png: no threshold (" + reason + ")\n", single.stderr());
        int[] mask = objects(ImageIO.read(dir.resolve("m.png").toFile()));
        assertEquals(0, Arrays.stream(mask).sum(), "all background");

        Jvm.Run json = tool("--json", "f.png");
        assertTrue(json.out().startsWith("{\"input\": \"f.png\", \"found\": false, \"level\": null, \"bin\": null,"),
                json.out());
        assertTrue(json.out().contains("\"reason\": \"" + reason + "\""), json.out());
        assertEquals(1, tool("--strict", "f.png").exitCode());

        Jvm.Run batch = tool("--out-dir", "out", "--results", "r.tsv", "f.png", "good.png");
        assertEquals(0, batch.exitCode(), batch.stderr());
        assertTrue(batch.out().matches("(?s).*\\nf\\.png +none +\\d+\\.\\d\\n.*"), batch.out());
        assertTrue(batch.stderr().contains("warning: f.png: no threshold (" + reason + ")"), batch.stderr());
        List<String> rows = Files.readAllLines(dir.resolve("r.tsv"));
        String row = rows.stream().filter(r -> r.startsWith("f.png\t")).findFirst().orElseThrow();
        String[] f = row.split("\t", -1);
        assertEquals(List.of("", "", "false"), List.of(f[1], f[4], f[6]), row);
        assertEquals(1, tool("--out-dir", "out2", "--strict", "f.png", "good.png").exitCode());
    }

    // --- Stacks ---------------------------------------------------------------------------------

    @Test
    void eachPageOfATiffGetsItsLevelOrTheStackOne() throws Exception {
        GrayImage sample = read(Path.of(System.getProperty("pellwick.sample_png")));
        BufferedImage first = gray(sample);
        BufferedImage blank = flat(BufferedImage.TYPE_BYTE_GRAY, 5);
        BufferedImage third = HostileFiles.noise(sample.width(), sample.height(), BufferedImage.TYPE_BYTE_GRAY, 9);
        blank = resize(blank, sample.width(), sample.height());
        writeTiff(List.of(first, blank, third), dir.resolve("scan.tif"));
        List<GrayImage> pages = List.of(GrayImage.of(first), GrayImage.of(blank), GrayImage.of(third));

        Jvm.Run run = tool("--json", "scan.tif", "m.tif");
        assertEquals(0, run.exitCode(), run.stderr());
        String[] lines = run.out().split("\n");
        assertEquals(3, lines.length, run.out());
        List<BufferedImage> masks = readPages(dir.resolve("m.tif"));
        assertEquals(3, masks.size());
        for (int p = 0; p < 3; p++) {
            EntropyThreshold.Result r = EntropyThreshold.choose(pages.get(p).cooccurrence(), 0, 255);
            assertTrue(lines[p].startsWith("{\"input\": \"scan.tif\", \"page\": " + (p + 1) + ", \"found\": "
                    + r.found() + ", \"level\": " + (r.found() ? r.level() : "null")), lines[p]);
            assertArrayEquals(r.found() ? expectedObjects(pages.get(p), r.level()) : new int[sample.width()
                    * sample.height()], objects(masks.get(p)), "page " + (p + 1));
        }
        assertTrue(tool("scan.tif").out().startsWith("scan.tif[1]: threshold "));

        int pooled = EntropyThreshold.select(Cooccurrence.sum(pages.stream().map(GrayImage::cooccurrence).toList()),
                0, 255);
        Jvm.Run stack = tool("--stack", "scan.tif", "s.tif");
        assertEquals("scan.tif: threshold " + pooled + "\n", stack.out());
        List<BufferedImage> stackMasks = readPages(dir.resolve("s.tif"));
        for (int p = 0; p < 3; p++) {
            assertArrayEquals(expectedObjects(pages.get(p), pooled), objects(stackMasks.get(p)));
        }

        Jvm.Run png = tool("scan.tif", "m.png");
        assertEquals(2, png.exitCode());
        assertTrue(png.stderr().contains("m.png: the input has 3 pages, which only a TIFF holds"), png.stderr());
        assertFalse(Files.exists(dir.resolve("m.png")));

        Jvm.Run batch = tool("--out-dir", "out", "--format", "tif", "--results", "r.tsv", "scan.tif");
        assertEquals(0, batch.exitCode(), batch.stderr());
        assertEquals(3, readPages(dir.resolve("out/scan.tif")).size());
        List<String> pageColumn = Files.readAllLines(dir.resolve("r.tsv")).stream()
                .map(l -> l.split("\t", -1)[7]).toList();
        assertEquals(List.of("1", "2", "3"), pageColumn);
        Jvm.Run batchPng = tool("--out-dir", "out2", "scan.tif");
        assertEquals(1, batchPng.exitCode());
        assertTrue(batchPng.stderr().contains("only a TIFF holds"), batchPng.stderr());
    }

    private static BufferedImage gray(GrayImage image) {
        BufferedImage out = new BufferedImage(image.width(), image.height(), BufferedImage.TYPE_BYTE_GRAY);
        out.getRaster().setSamples(0, 0, image.width(), image.height(), 0, image.levels());
        return out;
    }

    private static BufferedImage resize(BufferedImage image, int width, int height) {
        BufferedImage out = new BufferedImage(width, height, image.getType());
        int v = image.getRaster().getSample(0, 0, 0);
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                out.getRaster().setSample(x, y, 0, v);
            }
        }
        return out;
    }

    // --- Values above 8 bits --------------------------------------------------------------------

    /**
     * A 16-bit image with one hot pixel under each --values form: the level,
     * in the image's units, of the bins over the range that form names.
     */
    @ParameterizedTest(name = "--values {0}")
    @CsvSource({"min..max, 1032, 65535", "full, 0, 65535", "1000..3100, 1000, 3100", "p0.5..p99.5, -1, -1",
        "p0..p100, 1032, 65535"})
    void valuesAboveEightBitsBinOverTheRangeAsked(String values, int min, int max) throws Exception {
        BufferedImage image = deep(65535);
        HostileFiles.write(image, "png", dir.resolve("hot.png"));
        int[] samples = image.getRaster().getSamples(0, 0, 80, 60, 0, (int[]) null);
        if (min < 0) {  // percentiles: the nearest rank of the sorted values
            int[] sorted = samples.clone();
            Arrays.sort(sorted);
            min = sorted[(int) Math.ceil(0.005 * sorted.length) - 1];
            max = sorted[(int) Math.ceil(0.995 * sorted.length) - 1];
        }
        GrayImage expected = GrayImage.of(image, GrayRule.BT601, new GrayImage.ValueRange(min, max));
        int bin = EntropyThreshold.select(expected);
        Jvm.Run run = tool("--values", values, "hot.png");
        assertEquals(0, run.exitCode(), run.stderr());
        assertEquals("hot.png: threshold " + expected.value(bin) + " (bin " + bin + " of " + min + ".." + max
                + ")\n", run.out());
        // --range in the image's units: the level lies in it.
        Jvm.Run ranged = tool("--values", values, "--json", "--range", "2000", "2400", "hot.png");
        String level = ranged.out().replaceFirst("(?s).*\"level\": (\\d+).*", "$1");
        int bins = expected.bin(2000);
        int bine = expected.bin(2400);
        assertEquals(String.valueOf(expected.value(EntropyThreshold.select(expected.cooccurrence(), bins, bine))),
                level, ranged.out());
    }

    @Test
    void robustValuesIgnoreAHotPixel() throws Exception {
        HostileFiles.write(deep(0), "png", dir.resolve("cool.png"));
        HostileFiles.write(deep(65535), "png", dir.resolve("hot.png"));
        String cool = tool("--values", "p0.1..p99.9", "cool.png").out().replaceFirst(".*threshold (\\d+).*\n", "$1");
        String hot = tool("--values", "p0.1..p99.9", "hot.png").out().replaceFirst(".*threshold (\\d+).*\n", "$1");
        assertEquals(cool, hot);
        assertFalse(tool("hot.png").out().contains("threshold " + cool + " "), "min..max is moved by it");
    }

    @ParameterizedTest
    @CsvSource(delimiter = '|', textBlock = """
        --values 5..4         | --values takes min..max, full, LO..HI
        --values p10..p101    | --values takes min..max, full, LO..HI
        --values 1..65536     | --values takes min..max, full, LO..HI
        --gray luma           | --gray: unknown gray rule 'luma'
        --mask-values 0,2     | --mask-values takes 0,1 or 0,255
        --format jpg          | --format takes png or tif
        --suffix a/b          | --suffix is part of a file name
        --dark=yes            | --dark takes no value
        """)
    void badValuesAreRefusedWithOneLine(String option, String message) throws IOException {
        own(dir, "a.png");
        List<String> args = new ArrayList<>(List.of(option.split(" ")));
        if (option.startsWith("--format") || option.startsWith("--suffix")) {
            args.addAll(List.of("--out-dir", "out"));
        }
        args.add("a.png");
        Jvm.Run run = tool(args.toArray(String[]::new));
        assertEquals(2, run.exitCode());
        assertTrue(run.stderr().startsWith("ThresholdImage: " + message), run.stderr());
        assertEquals(1, run.stderr().split("\n").length, run.stderr());
    }

    // --- The result record ----------------------------------------------------------------------

    @Test
    void theResultRecordRoundTripsAndReadsEarlierRows() {
        for (Outcome o : List.of(
                new Outcome("a b.png", 0, true, 2149, 81, 1032, 3047, true, null, "out/a b.png", 12.5),
                new Outcome("scan.tif", 2, true, 114, 114, 0, 255, false, null, "out/scan.tif", 3.0),
                new Outcome("flat.png", 0, false, 0, 0, 77, 77, true, "", "out/flat.png", 0.5))) {
            assertEquals(o, Outcome.parse(o.row()), o.row());
            assertEquals(8, o.row().split("\t", -1).length);
        }
        // Earlier versions: four columns (the level was the bin), then six (the bin, then the value).
        Outcome four = Outcome.parse("a.png\t120\tout/a.png\t3.5");
        assertEquals(List.of(120, 120, true, "out/a.png"), List.of(four.level(), four.bin(), four.found(),
                four.output()));
        Outcome six = Outcome.parse("d.png\t81\tout/d.png\t3.5\t2149\t1032..3047");
        assertEquals(List.of(2149, 81, 1032, 3047), List.of(six.level(), six.bin(), six.min(), six.max()));
        for (String cut : List.of("a.png\t120\tout/a.png\t3.", "a.png\t120\tout/a.png\t3.5\t81\t0..255\ttru",
                "a.png\t\tout/a.png\t3.5\t\t0..255\ttrue\t")) {
            assertNull(Outcome.parse(cut), cut);
        }
    }

    @Test
    void mergeAndResumeReadEarlierResultsFiles() throws Exception {
        own(dir, "a.png");
        own(dir, "b.png");
        Files.createDirectories(dir.resolve("out"));
        assertEquals(0, tool("--out-dir", "out", "a.png", "b.png").exitCode());
        // Shards of an earlier version, one in each old form.
        Files.writeString(dir.resolve("out/results-0.tsv"), "a.png\t152\tout/a.png\t3.5\n");
        Files.writeString(dir.resolve("out/results-1.tsv"), "b.png\t152\tout/b.png\t3.5\t152\t0..255\n");
        Files.writeString(dir.resolve("list.txt"), "a.png\nb.png\n");
        // An earlier merge's file, its last row cut short: a results file, which a merge replaces.
        Files.writeString(dir.resolve("out/results.tsv"), "a.png\t152\tout/a.png\t3.5\n\nb.png\t15");
        List<String> merged = List.of("a.png\t152\tout/a.png\t3.5\t152\t0..255\ttrue\t",
                "b.png\t152\tout/b.png\t3.5\t152\t0..255\ttrue\t");
        for (int run = 0; run < 2; run++) {
            Jvm.Run merge = tool("--merge", "list.txt", "out");
            assertEquals(0, merge.exitCode(), merge.stderr());
            assertEquals(merged, Files.readAllLines(dir.resolve("out/results.tsv")));
        }
        Jvm.Run resume = tool("--out-dir", "out", "--results", "out/results-1.tsv", "--resume", "a.png", "b.png");
        assertEquals(0, resume.exitCode(), resume.stderr());
        assertTrue(resume.stderr().endsWith("1 done, 0 failed, 1 already done (skipped)\n"), resume.stderr());
    }

    // --- Colour ---------------------------------------------------------------------------------

    @Test
    void everyGrayRuleIsItsRationalRoundedHalfUp() {
        long[][] weights = {{299, 587, 114}, {2126, 7152, 722}, {1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        GrayRule[] rules = {GrayRule.BT601, GrayRule.BT709, GrayRule.MEAN, GrayRule.RED, GrayRule.GREEN,
            GrayRule.BLUE};
        for (int k = 0; k < rules.length; k++) {
            long[] w = weights[k];
            long sum = w[0] + w[1] + w[2];
            for (int r = 0; r < 256; r++) {
                for (int g = 0; g < 256; g++) {
                    for (int b = 0; b < 256; b++) {
                        long exact = (2 * (w[0] * r + w[1] * g + w[2] * b) + sum) / (2 * sum);
                        if (rules[k].level(r, g, b) != exact) {
                            assertEquals(exact, rules[k].level(r, g, b), rules[k] + " of " + r + "," + g + "," + b);
                        }
                    }
                }
            }
        }
        assertEquals(GrayRule.BT601.level(10, 200, 30), GrayImage.levelOf(10, 200, 30));
    }

    @ParameterizedTest
    @EnumSource(GrayRule.class)
    void grayRulesTurnColourIntoTheLevelsThresholded(GrayRule rule) throws Exception {
        BufferedImage colour = HostileFiles.noise(64, 48, BufferedImage.TYPE_3BYTE_BGR, 5);
        for (int y = 0; y < 48; y++) {  // a reddish patch on green-blue noise: the rules disagree
            for (int x = 10; x < 40; x++) {
                colour.setRGB(x, y, 0xC02020 + ((x * y) % 30) * 0x010101);
            }
        }
        for (String format : List.of("png", "bmp")) {  // the plain PNG reader and ImageIO's
            HostileFiles.write(colour, format, dir.resolve("c." + format));
            int[] levels = new int[64 * 48];
            for (int i = 0; i < levels.length; i++) {
                int p = colour.getRGB(i % 64, i / 64);
                levels[i] = rule.level(p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF);
            }
            int expected = EntropyThreshold.select(GrayImage.of(64, 48, levels));
            Jvm.Run run = tool("--gray=" + rule.option(), "c." + format);
            assertEquals("c." + format + ": threshold " + expected + "\n", run.out(), run.stderr());
        }
    }

    // --- Habits ---------------------------------------------------------------------------------

    @Test
    void commandLineHabits() throws Exception {
        own(dir, "-x.png");
        Jvm.Run dashes = tool("--", "-x.png", "-o.png");
        assertEquals(0, dashes.exitCode(), dashes.stderr());
        assertTrue(Files.exists(dir.resolve("-o.png")));
        own(dir, "a.png");
        assertEquals(tool("--range", "10", "200", "a.png").out(), tool("--range=10..200", "a.png").out());
        assertEquals(0, tool("--out-dir=out", "--suffix=_mask", "--mask-values=0,255", "a.png").exitCode());
        BufferedImage mask = ImageIO.read(dir.resolve("out/a_mask.png").toFile());
        assertEquals(BufferedImage.TYPE_BYTE_GRAY, mask.getType());
        Set<Integer> values = new TreeSet<>();
        for (int v : mask.getRaster().getSamples(0, 0, mask.getWidth(), mask.getHeight(), 0, (int[]) null)) {
            values.add(v);
        }
        assertEquals(Set.of(0, 255), values);
        assertEquals(0, tool("--mask-values", "0,1", "a.png", "b.png").exitCode());
        BufferedImage ones = ImageIO.read(dir.resolve("b.png").toFile());
        Set<Integer> oneValues = new TreeSet<>();
        for (int v : ones.getRaster().getSamples(0, 0, ones.getWidth(), ones.getHeight(), 0, (int[]) null)) {
            oneValues.add(v);
        }
        assertEquals(List.of(8, Set.of(0, 1)), List.of(ones.getColorModel().getComponentSize(0), oneValues));
        assertArrayEquals(objects(ImageIO.read(dir.resolve("out/a_mask.png").toFile())),
                objects(ImageIO.read(dir.resolve("b.png").toFile())));

        Jvm.Run demo = tool("--demo");
        assertFalse(demo.out().contains("buscando") || demo.out().contains("\r"), demo.out());
        Jvm.Run verbose = tool("--verbose", "--json", "a.png");
        assertTrue(verbose.out().startsWith("{") && verbose.out().endsWith("}\n")
                && verbose.out().split("\n").length == 1, verbose.out());
        assertTrue(verbose.stderr().matches("ThresholdImage: a\\.png: 192 x 128 pixels, 8-bit levels, 1 of 1"
                + " level found, \\d+\\.\\d ms\\n"), verbose.stderr());

        Jvm.Run named = Jvm.run(Jvm.command(List.of("-Dpellwick.command=pellwick"), "org.pellwick.tools.ThresholdImage",
                "--help"), Map.of(), dir);
        assertTrue(named.out().startsWith("usage: pellwick [options] INPUT [OUTPUT]\n"), named.out());
    }

    @Test
    void binaryOutputToATerminalIsRefused() throws Exception {
        own(dir, "a.png");
        Path script = Path.of("/usr/bin/script");
        org.junit.jupiter.api.Assumptions.assumeTrue(Files.isExecutable(script),
                "SKIPPED: no /usr/bin/script to give the tool a terminal");
        String command = String.join(" ", Jvm.command(List.of(), "org.pellwick.tools.ThresholdImage", "a.png", "-")
                .stream().map(a -> "'" + a + "'").toList());
        Jvm.Run run = Jvm.run(List.of(script.toString(), "-qec", command, "/dev/null"), Map.of(), dir);
        assertEquals(2, run.exitCode(), run.out());
        String shown = run.out();
        assertTrue(shown.contains("standard output is a terminal"), shown);
        assertFalse(shown.contains("PNG"), "no image bytes: " + shown);
    }

    @Test
    void outputsKeepTheInputsResolution() throws Exception {
        BufferedImage image = gray(read(Path.of(System.getProperty("pellwick.sample_png"))));
        ImageWriter writer = ImageIO.getImageWritersByFormatName("png").next();
        IIOMetadata metadata = writer.getDefaultImageMetadata(
                javax.imageio.ImageTypeSpecifier.createFromRenderedImage(image), null);
        // 300 pixels an inch: 11811 a metre.
        javax.imageio.metadata.IIOMetadataNode root = new javax.imageio.metadata.IIOMetadataNode("javax_imageio_png_1.0");
        javax.imageio.metadata.IIOMetadataNode phys = new javax.imageio.metadata.IIOMetadataNode("pHYs");
        phys.setAttribute("pixelsPerUnitXAxis", "11811");
        phys.setAttribute("pixelsPerUnitYAxis", "11811");
        phys.setAttribute("unitSpecifier", "meter");
        root.appendChild(phys);
        metadata.mergeTree("javax_imageio_png_1.0", root);
        try (ImageOutputStream out = ImageIO.createImageOutputStream(dir.resolve("dpi.png").toFile())) {
            writer.setOutput(out);
            writer.write(new IIOImage(image, null, metadata));
        }
        writer.dispose();
        for (String output : List.of("o.png", "o.tif", "c.png")) {
            Jvm.Run run = output.startsWith("c") ? tool("--compare", output, "dpi.png") : tool("dpi.png", output);
            assertEquals(0, run.exitCode(), run.stderr());
            try (ImageInputStream in = ImageIO.createImageInputStream(dir.resolve(output).toFile())) {
                ImageReader reader = ImageIO.getImageReaders(in).next();
                reader.setInput(in);
                Resolution r = Resolution.of(reader.getImageMetadata(0));
                reader.dispose();
                assertTrue(r != null && Math.abs(r.x() - 300) < 0.01 && Math.abs(r.y() - 300) < 0.01, output + ": " + r);
            }
            assertTrue(Provenance.writtenHere(dir.resolve(output)), output + " bears the tool's mark");
        }
    }

    @Test
    void aFolderAmongTheInputsIsWalked() throws Exception {
        Path frames = Files.createDirectories(dir.resolve("frames/day1"));
        own(dir, "frames/a.png");
        own(dir, "frames/day1/b.PNG");
        own(dir, "frames/.hidden.png");
        Files.createDirectories(dir.resolve("frames/.cache"));
        own(dir, "frames/.cache/c.png");
        Files.writeString(frames.resolve("notes.txt"), "not an image\n");
        own(dir, "outside.png");
        Files.createSymbolicLink(dir.resolve("frames/link.png"), dir.resolve("outside.png"));
        Jvm.Run run = tool("--out-dir", "out", "--json", "frames");
        assertEquals(0, run.exitCode(), run.stderr());
        try (Stream<Path> files = Files.walk(dir.resolve("out"))) {
            assertEquals(List.of("a.png", "day1/b.png"), files.filter(Files::isRegularFile)
                    .map(f -> dir.resolve("out").relativize(f).toString()).sorted().toList());
        }
        assertTrue(run.out().contains("\"input\": \"frames/day1/b.PNG\""), run.out());
        Jvm.Run single = tool("frames");
        assertEquals(2, single.exitCode());
        assertTrue(single.stderr().contains("frames: is a directory; with --out-dir DIR every image in it is done"),
                single.stderr());
    }
}
