package org.pellwick.tools;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
import java.awt.image.DataBuffer;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.FileTime;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import java.util.function.Function;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;
import org.pellwick.EntropyThreshold;
import org.pellwick.GrayImage;
import org.pellwick.testing.Jvm;
import org.pellwick.testing.HostileFiles;
import org.pellwick.testing.Matrices;

class ThresholdImageTest {
    @TempDir
    Path dir;

    private Path write(BufferedImage image, String name, String format) {
        return HostileFiles.write(image, format, dir.resolve(name));
    }

    private static GrayImage read(Path file) throws Cli.Failure {
        return ImageFiles.read(file, Long.MAX_VALUE);
    }

    static Stream<String> losslessColourFormats() {
        return Stream.of("png", "bmp", "gif");
    }

    @ParameterizedTest
    @MethodSource("losslessColourFormats")
    void colourFilesBecomeGrayByBt601Rounded(String format) throws Exception {
        int[] rgb = {0xFF0000, 0x00FF00, 0x0000FF, 0x0A141E, 0xFFFFFF, 0x000000};
        int[] gray = {76, 150, 29, 18, 255, 0};  // 0.299 R + 0.587 G + 0.114 B, rounded
        BufferedImage image = new BufferedImage(rgb.length, 1, BufferedImage.TYPE_INT_RGB);
        for (int x = 0; x < rgb.length; x++) {
            image.setRGB(x, 0, rgb[x]);
        }
        assertArrayEquals(gray, read(write(image, "colour." + format, format)).levels());
    }

    /**
     * Two-level results as PNG, read back by ImageIO pixel for pixel: widths
     * on and off a byte's end, and enough random pixels for several IDAT
     * chunks.
     */
    @ParameterizedTest
    @CsvSource({"1, 1", "7, 3", "8, 2", "9, 5", "17, 4", "1000, 1100"})
    void twoLevelPngsReadBackAsWritten(int width, int height) throws Exception {
        java.util.Random random = new java.util.Random(width * 31L + height);
        int[] levels = new int[width * height];
        for (int i = 0; i < levels.length; i++) {
            levels[i] = random.nextInt(256);
        }
        BufferedImage result = GrayImage.of(width, height, levels).twoLevel(127);
        java.io.ByteArrayOutputStream png = new java.io.ByteArrayOutputStream();
        assertTrue(BinaryPng.fits(result));
        BinaryPng.write(result, png, null);
        BufferedImage back = ImageIO.read(new java.io.ByteArrayInputStream(png.toByteArray()));
        assertEquals(1, back.getColorModel().getPixelSize(), "1-bit");
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                assertEquals(levels[y * width + x] > 127 ? 0xFFFFFFFF : 0xFF000000, back.getRGB(x, y),
                        x + ", " + y);
            }
        }
    }

    @Test
    void grayFilesKeepTheirLevelsAndSixteenBitsAreBinnedOverTheirRange() throws Exception {
        BufferedImage eight = new BufferedImage(4, 1, BufferedImage.TYPE_BYTE_GRAY);
        eight.getRaster().setSamples(0, 0, 4, 1, 0, new int[] {0, 1, 128, 255});
        BufferedImage sixteen = new BufferedImage(5, 1, BufferedImage.TYPE_USHORT_GRAY);
        sixteen.getRaster().setSamples(0, 0, 5, 1, 0, new int[] {0, 128, 129, 32896, 65535});
        BufferedImage twelve = new BufferedImage(4, 1, BufferedImage.TYPE_USHORT_GRAY);
        twelve.getRaster().setSamples(0, 0, 4, 1, 0, new int[] {1024, 1036, 2000, 4095});
        BufferedImage flat = new BufferedImage(3, 2, BufferedImage.TYPE_USHORT_GRAY);
        flat.getRaster().setSamples(0, 0, 3, 2, 0, new int[] {2000, 2000, 2000, 2000, 2000, 2000});
        for (String format : List.of("png", "tiff")) {
            GrayImage g8 = read(write(eight, "g8." + format, format));
            assertArrayEquals(new int[] {0, 1, 128, 255}, g8.levels(), format);
            assertFalse(g8.binned());
            // (int) ((v - min) * (256.0 / (max - min))), at most 255
            GrayImage g16 = read(write(sixteen, "g16." + format, format));
            assertArrayEquals(new int[] {0, 0, 0, 128, 255}, g16.levels(), format);
            GrayImage g12 = read(write(twelve, "g12." + format, format));
            assertArrayEquals(new int[] {0, 1, 81, 255}, g12.levels(), format);
            assertEquals(List.of(1024, 4095), List.of(g12.minValue(), g12.maxValue()));
            assertEquals(List.of(1035, 2007, 4095), List.of(g12.value(0), g12.value(81), g12.value(255)));
            GrayImage g1 = read(write(flat, "flat." + format, format));
            assertArrayEquals(new int[6], g1.levels(), format);
            assertEquals(List.of(2000, 2000, 2000), List.of(g1.minValue(), g1.maxValue(), g1.value(0)));
        }
        BufferedImage black = new BufferedImage(16, 8, BufferedImage.TYPE_INT_RGB);
        GrayImage jpeg = read(write(black, "black.jpg", "jpg"));
        assertEquals(16, jpeg.width());
        assertTrue(jpeg.level(0, 0) <= 2, "black stays about black");
    }

    private static Jvm.Run tool(Path workingDir, String... args) {
        return tool(workingDir, List.of(), Map.of(), args);
    }

    private static Jvm.Run tool(Path workingDir, List<String> jvmOptions, Map<String, String> env,
            String... args) {
        return Jvm.run(Jvm.command(jvmOptions, "org.pellwick.tools.ThresholdImage", args), env, workingDir);
    }

    private static Set<Integer> levelsOf(Path png) throws Exception {
        Set<Integer> levels = new TreeSet<>();
        for (int level : read(png).levels()) {
            levels.add(level);
        }
        return levels;
    }

    /** The two-level result of an input, as the library computes it in this JVM. */
    private static GrayImage expectedResult(Path input) throws Exception {
        GrayImage image = read(input);
        return GrayImage.of(image.twoLevel(EntropyThreshold.select(image)));
    }

    @Test
    void thresholdsTheBundledSampleLikeTheEngine() throws Exception {
        Jvm.Run run = tool(dir, "--demo");
        assertEquals(0, run.exitCode(), run.stderr());
        Matcher level = Pattern.compile("sample.png: threshold (\\d+)\n").matcher(run.out());
        assertTrue(level.find(), run.out());
        assertTrue(run.out().contains("wrote pellwick-sample/sample.png"), run.out());

        // The same matrix as the bundled one, built by a separate program.
        Path matrixFile = Path.of(System.getProperty("pellwick.sample_matrix"));
        assertArrayEquals(Matrices.read(matrixFile),
                read(dir.resolve("pellwick-sample/sample.png")).cooccurrence());
        Jvm.Run engine = Jvm.run(List.of(System.getProperty("pellwick.scan_matrix"),
                matrixFile.toString()), Map.of());
        assertTrue(engine.out().endsWith(": threshold " + level.group(1) + "\n"), engine.out());

        assertEquals(Set.of(0, 255), levelsOf(dir.resolve("pellwick-sample/sample-threshold.png")));
        BufferedImage compare = ImageIO.read(dir.resolve("pellwick-sample/sample-compare.png").toFile());
        assertEquals(2 * 192 + 8, compare.getWidth());
    }

    /**
     * What goes where, as scripts use the tool: {@code IN} stands for the
     * input's path and {@code L} for its level in the expected texts.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', textBlock = """
        INPUT alone: the level, nothing written   | IN                     | \\QIN: threshold L\\E\\n     | ''
        OUTPUT: the same line, quiet              | IN o.png               | \\QIN: threshold L\\E\\n     | ''
        --json                                    | --json IN o.png        | \\Q{"input": "IN", "found": true, "level": L, "bin": L, "min": 0, "max": 255, "output": "o.png", "ms": \\E\\d+\\.\\d\\}\\n | ''
        --json, INPUT alone                       | --json IN              | \\Q{"input": "IN", "found": true, "level": L, "bin": L, "min": 0, "max": 255, "output": null, "ms": \\E\\d+\\.\\d\\}\\n | ''
        --json, a failed input                    | --json nothing.png     | \\Q{"input": "nothing.png", "error": "nothing.png: no such file"}\\E\\n | ThresholdImage: nothing.png: no such file\\n
        --help: usage on stdout                   | --help                 | (?s)usage: ThresholdImage .*  | ''
        --version                                 | --version              | pellwick \\d+\\.\\d+\\.\\d+\\n | ''
        """)
    void linesGoWhereScriptsLookForThem(String name, String args, String stdout, String stderr)
            throws Exception {
        String in = sample(dir);
        String level = String.valueOf(EntropyThreshold.select(ImageIO.read(Path.of(in).toFile())));
        String[] argv = args.replace("IN", in).split(" ");
        Jvm.Run run = tool(dir, argv);
        assertEquals(stderr.isEmpty() ? 0 : 2, run.exitCode(), run.stderr());
        String expected = stdout.replace("IN", in).replace("L", level);
        assertTrue(Pattern.compile(expected).matcher(run.out()).matches(), run.out());
        assertEquals(stderr.replace("\\n", "\n"), run.stderr());
        assertEquals(args.contains("o.png"), Files.exists(dir.resolve("o.png")));
    }

    /** OUTPUT's extension picks the format; every format holds the same two levels. */
    @ParameterizedTest
    @CsvSource({"o.png, png", "o.TIF, tif", "o.tiff, tif", "o.bmp, bmp", "o.gif, gif", "noextension, png"})
    void theOutputsExtensionPicksItsFormat(String output, String format) throws Exception {
        Path in = Path.of(sample(dir));
        Jvm.Run run = tool(dir, in.toString(), output);
        assertEquals(0, run.exitCode(), run.stderr());
        try (javax.imageio.stream.ImageInputStream stream =
                ImageIO.createImageInputStream(dir.resolve(output).toFile())) {
            assertEquals(format, ImageIO.getImageReaders(stream).next().getFormatName().toLowerCase(
                    java.util.Locale.ROOT));
        }
        assertEquals(expectedResult(in), read(dir.resolve(output)));
    }

    /** - reads standard input and writes PNG to standard output; --dark flips the objects. */
    @Test
    void standardStreamsAndDarkObjects() throws Exception {
        Path in = Path.of(sample(dir));
        List<String> command = Jvm.command(List.of(), "org.pellwick.tools.ThresholdImage", "--dark", "-", "-");
        Process p = new ProcessBuilder(command).redirectInput(in.toFile())
                .redirectOutput(dir.resolve("stdout.png").toFile())
                .redirectError(dir.resolve("stderr.txt").toFile()).start();
        assertEquals(0, p.waitFor(), Files.readString(dir.resolve("stderr.txt")));
        int level = EntropyThreshold.select(read(in));
        assertEquals("-: threshold " + level + "\n", Files.readString(dir.resolve("stderr.txt")));
        GrayImage dark = read(dir.resolve("stdout.png"));
        GrayImage bright = expectedResult(in);
        int[] d = dark.levels();
        int[] b = bright.levels();
        for (int i = 0; i < d.length; i++) {
            assertEquals(255 - b[i], d[i], "pixel " + i + " is not the bright result's complement");
        }
    }

    /** The batch's progress bar is drawn when standard error is a terminal (a pty here), and only then. */
    @Test
    void theProgressBarFollowsStandardError() throws Exception {
        Path script = Path.of("/usr/bin/script");
        org.junit.jupiter.api.Assumptions.assumeTrue(Files.isExecutable(script),
                "SKIPPED: no /usr/bin/script (util-linux) to give the tool a terminal");
        String in = sample(dir);
        Path other = Files.copy(Path.of(in), dir.resolve("other.png"));
        StringBuilder command = new StringBuilder();
        for (String arg : Jvm.command(List.of(), "org.pellwick.tools.ThresholdImage", "--out-dir", "out", in, other.toString())) {
            command.append('\'').append(arg.replace("'", "'\\''")).append("' ");
        }
        String onTerminal = underScript(script, command + "> stdout.txt");
        assertTrue(onTerminal.contains("] 2/2 "), "no bar on the terminal: " + onTerminal);
        assertFalse(Files.readString(dir.resolve("stdout.txt")).contains("\r"), "a bar on standard output");

        underScript(script, command + "2> stderr.txt");
        String stderr = Files.readString(dir.resolve("stderr.txt"));
        assertFalse(stderr.contains("\r") || stderr.contains("] 2/2 "), "a bar in a file: " + stderr);
        assertTrue(stderr.contains("ThresholdImage: 2 done, 0 failed"), stderr);
    }

    /** What a shell command writes to the terminal that util-linux's script gives it. */
    private String underScript(Path script, String command) throws Exception {
        Path terminal = dir.resolve("terminal.txt");
        Process p = new ProcessBuilder(script.toString(), "-qec", command, "/dev/null").directory(dir.toFile())
                .redirectInput(ProcessBuilder.Redirect.from(new java.io.File("/dev/null")))
                .redirectOutput(terminal.toFile()).redirectErrorStream(true).start();
        assertEquals(0, p.waitFor(), Files.readString(terminal));
        return Files.readString(terminal);
    }

    /** --keep-tree: same names in different folders no longer clash; an input outside ROOT is refused. */
    @Test
    void keepTreeMirrorsTheInputsFolders() throws Exception {
        Path sample = Path.of(sample(dir));
        Path a = Files.createDirectories(dir.resolve("archive/2019/01")).resolve("img.png");
        Path b = Files.createDirectories(dir.resolve("archive/2019/02")).resolve("img.png");
        Files.copy(sample, a);
        Files.copy(sample, b);
        Jvm.Run flat = tool(dir, "--out-dir", "flat", a.toString(), b.toString());
        assertOneLine(flat, "ThresholdImage", "would both write");

        Jvm.Run tree = tool(dir, "--out-dir", "out", "--keep-tree", "archive", "archive/2019/01/img.png",
                b.toString(), sample.toString());
        assertEquals(1, tree.exitCode(), tree.stderr());
        assertTrue(tree.stderr().contains("ThresholdImage: " + sample + ": is not under --keep-tree archive\n"),
                tree.stderr());
        for (String done : List.of("out/2019/01/img.png", "out/2019/02/img.png")) {
            assertEquals(expectedResult(sample), read(dir.resolve(done)), done);
        }
        try (Stream<Path> files = Files.walk(dir.resolve("out"))) {
            assertEquals(2, files.filter(Files::isRegularFile).count());
        }
    }

    /** --plot: every level's score over the histogram, the chosen level marked; --plot-dir in a batch. */
    @Test
    void plotsShowTheScoresAndTheChosenLevel() throws Exception {
        Path in = Path.of(sample(dir));
        GrayImage image = read(in);
        int level = EntropyThreshold.select(image);
        double[] scores = EntropyThreshold.scores(image.cooccurrence());
        Jvm.Run svgRun = tool(dir, "--plot", "p.svg", in.toString());
        assertEquals(0, svgRun.exitCode(), svgRun.stderr());
        org.w3c.dom.Document svg = javax.xml.parsers.DocumentBuilderFactory.newInstance().newDocumentBuilder()
                .parse(dir.resolve("p.svg").toFile());
        assertTrue(svg.getDocumentElement().getTextContent().contains(in + ": threshold " + level));
        String[] points = ((org.w3c.dom.Element) svg.getElementsByTagName("polyline").item(0))
                .getAttribute("points").split(" ");
        assertEquals(256, points.length);
        for (int t = 0; t < 256; t++) {  // higher scores drawn higher: smaller y
            double y = Double.parseDouble(points[t].split(",")[1]);
            double best = Double.parseDouble(points[level].split(",")[1]);
            assertTrue(scores[t] <= scores[level] ? y >= best : y < best, "level " + t);
        }

        Jvm.Run pngRun = tool(dir, "--plot", "p.png", in.toString());
        assertEquals(0, pngRun.exitCode(), pngRun.stderr());
        BufferedImage png = ImageIO.read(dir.resolve("p.png").toFile());
        assertEquals(List.of(800, 520), List.of(png.getWidth(), png.getHeight()));
        int marker = (int) Math.round(80 + (800 - 80 - 20) * level / 255.0);
        int rgb = png.getRGB(marker, 250);
        assertTrue((rgb >> 16 & 0xFF) > 150 && (rgb >> 8 & 0xFF) < 120, "no marker at level " + level);

        Path other = Files.copy(in, dir.resolve("other.png"));
        Jvm.Run batch = tool(dir, "--out-dir", "out", "--plot-dir", "plots", in.toString(), other.toString());
        assertEquals(0, batch.exitCode(), batch.stderr());
        assertTrue(Files.size(dir.resolve("plots/in.svg")) > 0 && Files.size(dir.resolve("plots/other.svg")) > 0);
        assertOneLine(tool(dir, "--plot", "p.pdf", in.toString()), "ThresholdImage",
                "p.pdf: a plot is an .svg or a .png file");
    }

    /** A command that must be refused: its files, arguments, exit status and message. */
    record Refused(String name, Function<Path, String[]> setup, int exit, String message) {
        @Override
        public String toString() {
            return name;
        }
    }

    private static String file(Path dir, String name) {
        return dir.resolve(name).toString();
    }

    private static String sample(Path dir) {
        Path copy = dir.resolve("in.png");
        try {
            if (!Files.exists(copy)) {
                Files.copy(Path.of(System.getProperty("pellwick.sample_png")), copy);
            }
        } catch (IOException e) {
            throw new java.io.UncheckedIOException(e);
        }
        return copy.toString();
    }

    private static String[] single(Path input) {
        return new String[] {input.toString(), input.resolveSibling("out.png").toString()};
    }

    static Stream<Refused> refused() {
        return Stream.of(
                new Refused("missing input", d -> single(d.resolve("nope.png")), 2, "nope.png: no such file"),
                new Refused("a directory", d -> single(d), 2, ": is a directory"),
                new Refused("not an image", d -> single(HostileFiles.bytes(new byte[] {'h', 'i'},
                        d.resolve("text.png"))), 2, "text.png: not an image"),
                new Refused("PNG declaring 60000 x 60000", d -> single(HostileFiles.pngBomb(60000,
                        60000, d.resolve("bomb.png"))), 2, "60000 x 60000 pixels exceed the limit"),
                new Refused("GIF declaring 60000 x 60000", d -> single(HostileFiles.sparseGif(60000,
                        60000, d.resolve("bomb.gif"))), 2, "60000 x 60000 pixels exceed the limit"),
                new Refused("over --max-pixels", d -> new String[] {"--max-pixels", "1000",
                    sample(d), file(d, "out.png")}, 2, "in.png: 192 x 128 pixels exceed the limit of 1000 (--max-pixels)"),
                new Refused("signed 16-bit TIFF", d -> single(HostileFiles.grayTiff(
                        DataBuffer.TYPE_SHORT, d.resolve("s16.tif"))), 2, "signed 16-bit gray samples"),
                new Refused("32-bit TIFF", d -> single(HostileFiles.grayTiff(DataBuffer.TYPE_INT,
                        d.resolve("i32.tif"))), 2, "32-bit integer gray samples"),
                new Refused("float TIFF", d -> single(HostileFiles.grayTiff(DataBuffer.TYPE_FLOAT,
                        d.resolve("f.tif"))), 2, "floating-point gray samples"),
                new Refused("double TIFF", d -> single(HostileFiles.grayTiff(DataBuffer.TYPE_DOUBLE,
                        d.resolve("d.tif"))), 2, "double-precision gray samples"),
                new Refused("CMYK JPEG", d -> single(HostileFiles.cmykJpeg(d.resolve("cmyk.jpg"))), 2,
                        "CMYK colour"),
                new Refused("JPEG cut in half", d -> single(HostileFiles.truncated("jpg",
                        d.resolve("cut.jpg"))), 2, "cut.jpg: damaged image data"),
                new Refused("PNG cut in half", d -> single(HostileFiles.truncated("png",
                        d.resolve("cut.png"))), 2, "cut.png: damaged image data"),
                new Refused("GIF cut in half", d -> single(HostileFiles.truncated("gif",
                        d.resolve("cut.gif"))), 2, "cut.gif: damaged image data"),
                new Refused("GIF with one pixel of data", d -> single(HostileFiles.sparseGif(64, 64,
                        d.resolve("sparse.gif"))), 2, "sparse.gif: damaged image data (pixels for 0 of 64 rows)"),
                new Refused("OUTPUT is INPUT", d -> new String[] {sample(d), sample(d)}, 2,
                        "in.png: is the input; refusing to overwrite it"),
                new Refused("--compare is INPUT", d -> new String[] {"--compare", sample(d), sample(d),
                    file(d, "out.png")}, 2, "in.png: is the input; refusing to overwrite it"),
                new Refused("range above 16 bits", d -> new String[] {"--range", "300", "65536", sample(d),
                    file(d, "out.png")}, 2, "END must be an integer in 0..65535, not '65536'"),
                new Refused("negative range", d -> new String[] {"--range", "-50", "-10", sample(d),
                    file(d, "out.png")}, 2, "START must be an integer in 0..65535, not '-50'"),
                new Refused("range to the int limit", d -> new String[] {"--range", "0", "2147483647",
                    sample(d), file(d, "out.png")}, 2, "END must be an integer in 0..65535"),
                new Refused("range upside down", d -> new String[] {"--range", "10", "5", sample(d),
                    file(d, "out.png")}, 2, "bad range 10..5: START is above END (see --help)"),
                new Refused("--threads without --out-dir", d -> new String[] {"--threads", "2",
                    sample(d), file(d, "out.png")}, 2, "--threads goes with --out-dir (see --help)"),
                new Refused("too many threads", d -> new String[] {"--threads", "100000", "--out-dir",
                    file(d, "o"), sample(d)}, 2, "--threads must be an integer in 1..64"),
                new Refused("unknown option", d -> new String[] {"--fast", sample(d), file(d, "out.png")},
                        2, "unknown option --fast (a file whose name begins with - goes after --) (see --help)"),
                new Refused("no arguments", d -> new String[] {}, 2, "no INPUT; usage: ThresholdImage"
                        + " [options] INPUT [OUTPUT] (--help for more, --demo for an example)"),
                new Refused("three operands", d -> new String[] {sample(d), "a.png", "b.png"}, 2,
                        "expected INPUT and an optional OUTPUT, got 3 operands; for many inputs, --out-dir DIR"
                        + " (see --help)"),
                new Refused("a JPEG output", d -> new String[] {sample(d), file(d, "o.JPG")}, 2,
                        "o.JPG: JPEG is lossy and would blur the two levels; name a .png, .tif, .bmp"
                        + " or .gif file"),
                new Refused("an unknown extension", d -> new String[] {sample(d), file(d, "o.webp")}, 2,
                        "o.webp: unknown image extension .webp; name a .png, .tif, .bmp or .gif file"),
                new Refused("unwritable output", d -> new String[] {sample(d), file(d, "no/such/o.png")},
                        2, "o.png: cannot be written (no such directory)"),
                new Refused("batch names that clash", d -> {
                    Path a = d.resolve("a");
                    Path b = d.resolve("b");
                    try {
                        Files.createDirectories(a);
                        Files.createDirectories(b);
                    } catch (IOException e) {
                        throw new java.io.UncheckedIOException(e);
                    }
                    HostileFiles.write(HostileFiles.noise(8, 8, BufferedImage.TYPE_INT_RGB, 2), "png",
                            a.resolve("x.png"));
                    HostileFiles.write(HostileFiles.noise(8, 8, BufferedImage.TYPE_INT_RGB, 3), "bmp",
                            b.resolve("x.bmp"));
                    return new String[] {"--out-dir", file(d, "o"), a.resolve("x.png").toString(),
                        b.resolve("x.bmp").toString()};
                }, 2, "x.bmp would both write"),
                new Refused("batch output over its input", d -> new String[] {"--out-dir",
                    d.toString(), sample(d)}, 2, "in.png: is an input"),
                new Refused("a missing list", d -> new String[] {"--out-dir", file(d, "o"), "--list",
                    file(d, "list.txt")}, 2, "list.txt: cannot be read (no such file)"),
                new Refused("a bad shard", d -> new String[] {"--out-dir", file(d, "o"), "--shard",
                    "3/3", sample(d)}, 2, "--shard takes K/N with 0 <= K < N, not '3/3'"),
                new Refused("OUTPUT is INPUT through a linked folder", d -> new String[] {sample(d),
                    sampleVia(d)}, 2, "in.png: is the input"),
                new Refused("--out-dir is a link to the input's folder", d -> new String[] {"--out-dir",
                    link(d.resolve("link"), d).toString(), sample(d)}, 2, "in.png: is an input"),
                new Refused("a batch input through a linked folder", d -> new String[] {"--out-dir",
                    d.toString(), sampleVia(d)}, 2, "in.png: is an input"),
                new Refused("a FIFO as INPUT", d -> single(fifo(d.resolve("fifo.png"))), 2,
                        "fifo.png: not a regular file"),
                new Refused("OUTPUT is a folder", d -> new String[] {sample(d),
                    directory(d.resolve("sub")).toString()}, 2, "sub: is a directory"),
                new Refused("OUTPUT ends in /", d -> new String[] {sample(d), file(d, "new") + "/"}, 2,
                        "new/: cannot be written (a folder, not a file name)"),
                new Refused("--compare in a missing folder", d -> new String[] {"--compare",
                    file(d, "nodir/c.png"), sample(d), file(d, "out.png")}, 2,
                        "c.png: cannot be written (no such directory)"),
                new Refused("--results is an input", d -> new String[] {"--out-dir", file(d, "o"),
                    "--results", sample(d), sample(d)}, 2, "in.png: is the input"),
                new Refused("--results is an output", d -> new String[] {"--out-dir", file(d, "o"),
                    "--results", file(d, "o/in.png"), sample(d)}, 2, "in.png: is the output of"),
                new Refused("--results is the list", d -> new String[] {"--out-dir", file(d, "o"),
                    "--list", list(d, sample(d)), "--results", file(d, "list.txt")}, 2,
                        "list.txt: is the --list file; --results needs a file of its own"),
                new Refused("a list that is not UTF-8", d -> new String[] {"--out-dir", file(d, "o"),
                    "--list", HostileFiles.bytes(new byte[] {'a', '\n', 'c', 'a', 'f', (byte) 0xE9, '\n'},
                        d.resolve("list.txt")).toString()}, 2, "list.txt:2: not valid UTF-8"),
                new Refused("TIFF whose RowsPerStrip is 0", d -> single(HostileFiles.tiffWithoutRowsPerStrip(
                        d.resolve("strips.tif"))), 2, "strips.tif: damaged image data"),
                new Refused("palette index past the palette", d -> single(HostileFiles.paletteBeyond(
                        d.resolve("palette.png"))), 2,
                        "palette.png: damaged image data (palette index 5 beyond the palette's 2 colours)"));
    }

    /** The sample, named through a link to its folder. */
    private static String sampleVia(Path dir) {
        sample(dir);
        return file(link(dir.resolve("via"), dir), "in.png");
    }

    static Path link(Path link, Path target) {
        try {
            return Files.createSymbolicLink(link, target);
        } catch (IOException e) {
            throw new java.io.UncheckedIOException(e);
        }
    }

    static Path fifo(Path file) {
        Jvm.Run made = Jvm.run(List.of("mkfifo", file.toString()), Map.of());
        assertEquals(0, made.exitCode(), made.stderr());
        return file;
    }

    private static Path directory(Path dir) {
        try {
            return Files.createDirectories(dir);
        } catch (IOException e) {
            throw new java.io.UncheckedIOException(e);
        }
    }

    private static String list(Path dir, String... lines) {
        try {
            return Files.write(dir.resolve("list.txt"), List.of(lines)).toString();
        } catch (IOException e) {
            throw new java.io.UncheckedIOException(e);
        }
    }

    private static void assertOneLine(Jvm.Run run, String tool, String message) {
        String err = run.stderr();
        assertTrue(err.startsWith(tool + ": ") && err.contains(message), err);
        assertEquals(1, err.split("\n", -1).length - 1, "one line: " + err);
        assertFalse(err.contains("Exception") || err.contains("\tat "), err);
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("refused")
    void refusesWithOneLineAndNoStackTrace(Refused c) throws IOException {
        String[] args = c.setup().apply(dir);
        byte[] before = Files.exists(dir.resolve("in.png")) ? Files.readAllBytes(dir.resolve("in.png")) : null;
        Jvm.Run run = tool(dir, args);
        assertEquals(c.exit(), run.exitCode(), run.stderr());
        assertOneLine(run, "ThresholdImage", c.message());
        if (before != null) {
            assertArrayEquals(before, Files.readAllBytes(dir.resolve("in.png")), "the input is untouched");
        }
        assertFalse(Files.exists(dir.resolve("out.png")), "no output written");
    }

    @Test
    void refusesNamesTheLocaleCannotEncodeWithOneLine() throws Exception {
        sample(dir);
        // The name's bytes are UTF-8 whatever this JVM's locale; the tool runs in the C locale.
        String java = String.join(" ", Jvm.command(List.of(), "org.pellwick.tools.ThresholdImage").stream()
                .map(a -> "'" + a + "'").toList());
        String name = "\"$(printf 'caf\\303\\251.png')\"";
        Jvm.Run copy = Jvm.run(List.of("sh", "-c", "cp in.png " + name), Map.of(), dir);
        assertEquals(0, copy.exitCode(), copy.stderr());
        Map<String, String> c = Map.of("LC_ALL", "C", "LANG", "C");
        Jvm.Run single = Jvm.run(List.of("sh", "-c", "exec " + java + " " + name + " out.png"), c, dir);
        assertEquals(2, single.exitCode(), single.stderr());
        assertOneLine(single, "ThresholdImage", "cannot be used in this locale's encoding");

        Jvm.Run batch = Jvm.run(List.of("sh", "-c", "exec " + java + " --out-dir o in.png nothing/ " + name),
                c, dir);
        assertEquals(1, batch.exitCode(), batch.stderr());
        assertTrue(batch.stderr().contains("ThresholdImage: nothing/: not a file name\n"), batch.stderr());
        assertTrue(batch.stderr().contains("cannot be used in this locale's encoding"), batch.stderr());
        assertTrue(batch.stderr().endsWith("ThresholdImage: 1 done, 2 failed\n"), batch.stderr());
        assertEquals(expectedResult(dir.resolve("in.png")), read(dir.resolve("o/in.png")));
        // Under a UTF-8 locale, a name whose bytes are not UTF-8 (here Latin-1).
        String latin1 = "\"$(printf 'caf\\351.png')\"";
        assertEquals(0, Jvm.run(List.of("sh", "-c", "cp in.png " + latin1), Map.of(), dir).exitCode());
        Jvm.Run utf8 = Jvm.run(List.of("sh", "-c", "exec " + java + " " + latin1 + " out.png"),
                Map.of("LC_ALL", "C.UTF-8"), dir);
        assertEquals(2, utf8.exitCode(), utf8.stderr());
        assertOneLine(utf8, "ThresholdImage", "(UTF-8): its bytes are not UTF-8; rename the file");
    }

    @Test
    void runningOutOfMemoryWhileDecodingSaysSo() throws IOException {
        BufferedImage black = new BufferedImage(8000, 8000, BufferedImage.TYPE_BYTE_GRAY);
        write(black, "big.png", "png");
        Jvm.Run run = tool(dir, List.of("-Xmx48m"), Map.of(), "--max-pixels", "100000000", "big.png",
                "out.png");
        assertEquals(2, run.exitCode(), run.stderr());
        assertOneLine(run, "ThresholdImage", "big.png: not enough memory");
    }

    @Test
    void aLibraryThatCannotLoadIsOneLine() {
        sample(dir);
        Jvm.Run run = tool(dir, List.of("-Dpellwick.library.path=" + dir.resolve("none.so")), Map.of(),
                "in.png", "out.png");
        assertEquals(2, run.exitCode(), run.stderr());
        assertOneLine(run, "ThresholdImage", "cannot load the native library pellwick");
    }

    /** Good inputs of different sizes and looks. */
    private List<Path> goodInputs(int count, int size) {
        List<Path> inputs = new ArrayList<>();
        for (int i = 0; i < count; i++) {
            BufferedImage image = HostileFiles.noise(size, size, BufferedImage.TYPE_BYTE_GRAY, i);
            for (int y = 0; y < size; y++) {  // a bright square on noise, so the level varies
                for (int x = size / 4; x < size / 2 + i % 7; x++) {
                    image.getRaster().setSample(x, y, 0, 200 + (x + i) % 50);
                }
            }
            inputs.add(HostileFiles.write(image, i % 2 == 0 ? "png" : "bmp",
                    dir.resolve("img" + i + (i % 2 == 0 ? ".png" : ".bmp"))));
        }
        return inputs;
    }

    private static void assertOutputsCorrect(List<Path> inputs, Path out) throws Exception {
        for (Path input : inputs) {
            String name = input.getFileName().toString().replaceFirst("\\.[^.]*$", "") + ".png";
            assertEquals(expectedResult(input), read(out.resolve(name)), name);
        }
        try (Stream<Path> files = Files.list(out)) {
            assertEquals(List.of(), files.filter(f -> f.getFileName().toString().endsWith(".part")).toList());
        }
    }

    @Test
    void aMixedBatchDoesTheGoodInputsAndReportsTheBadOnes() throws Exception {
        List<Path> good = goodInputs(4, 48);
        Path out = dir.resolve("out");
        List<String> args = new ArrayList<>(List.of("--threads", "3", "--out-dir", out.toString(),
                "--results", dir.resolve("results.tsv").toString()));
        good.forEach(p -> args.add(p.toString()));
        args.add(HostileFiles.truncated("png", dir.resolve("cut.png")).toString());
        args.add(dir.resolve("missing.png").toString());
        args.add(good.get(0).toString());  // listed twice: done once
        // A decimal-comma locale: numbers still take a point.
        Jvm.Run run = tool(dir, List.of(), Map.of("LC_ALL", "de_DE.UTF-8"), args.toArray(String[]::new));
        assertEquals(1, run.exitCode(), run.stderr());
        assertTrue(run.stderr().contains("missing.png: no such file"), run.stderr());
        assertTrue(run.stderr().contains("cut.png: damaged image data"), run.stderr());
        assertTrue(run.stderr().endsWith("ThresholdImage: 4 done, 2 failed\n"), run.stderr());
        assertFalse(run.out().contains("buscando"), "no per-level progress text in a batch");
        assertEquals(1 + 4, run.out().split("\n").length, run.out());  // header and a row per good input
        assertTrue(run.out().matches("(?s).* \\d+\\.\\d\n.*"), run.out());
        assertFalse(run.out().matches("(?s).*\\d,\\d.*"), run.out());
        assertOutputsCorrect(good, out);
        List<String> results = Files.readAllLines(dir.resolve("results.tsv"));
        assertEquals(4, results.size(), results.toString());
        for (String line : results) {
            String[] f = line.split("\t", -1);
            assertEquals(8, f.length, line);
            assertTrue(f[3].matches("\\d+\\.\\d"), "milliseconds with a point: " + line);
            assertEquals(List.of(f[1], "0..255", "true", ""), List.of(f[4], f[5], f[6], f[7]),
                    "8-bit images: the level is the bin");
        }
    }

    /**
     * A worker decodes each image into the last one's pixels where size and
     * layout allow: every output is still its own input's, past a damaged
     * file, a change of size and indexed images with palettes of their own.
     */
    @Test
    void aWorkerReusingItsDecodedImagesGivesEachInputItsOwnResult() throws Exception {
        List<Path> inputs = new ArrayList<>();
        for (int i = 0; i < 6; i++) {
            BufferedImage image = HostileFiles.noise(i == 3 ? 40 : 48, 48, BufferedImage.TYPE_3BYTE_BGR, 20 + i);
            for (int y = 0; y < 48; y++) {
                for (int x = 0; x < 10 + 5 * i; x++) {
                    image.setRGB(x, y, 0xF0E0D0 - 0x010101 * i);
                }
            }
            inputs.add(HostileFiles.write(image, "jpg", dir.resolve("c" + i + ".jpg")));
        }
        for (int i = 0; i < 3; i++) {  // indexed: palettes that order their colours differently
            byte[] grays = new byte[256];
            for (int k = 0; k < 256; k++) {
                grays[k] = (byte) (i % 2 == 0 ? k : 255 - k);
            }
            BufferedImage indexed = new BufferedImage(48, 48, BufferedImage.TYPE_BYTE_INDEXED,
                    new java.awt.image.IndexColorModel(8, 256, grays, grays, grays));
            java.awt.image.Raster noise = HostileFiles.noise(48, 48, BufferedImage.TYPE_BYTE_GRAY, 30 + i).getRaster();
            for (int p = 0; p < 48 * 48; p++) {
                int x = p % 48;
                int y = p / 48;
                indexed.getRaster().setSample(x, y, 0, x < 20 ? 200 + noise.getSample(x, y, 0) % 40
                        : noise.getSample(x, y, 0) % 120);
            }
            inputs.add(HostileFiles.write(indexed, "bmp", dir.resolve("i" + i + ".bmp")));
        }
        Path out = dir.resolve("out");
        List<String> args = new ArrayList<>(List.of("--threads", "1", "--out-dir", out.toString()));
        for (int i = 0; i < inputs.size(); i++) {
            args.add(inputs.get(i).toString());
            if (i == 1) {
                args.add(HostileFiles.truncated("jpg", dir.resolve("cut.jpg")).toString());
            }
        }
        Jvm.Run run = tool(dir, List.of(), Map.of(), args.toArray(String[]::new));
        assertEquals(1, run.exitCode(), run.stderr());
        assertTrue(run.stderr().contains("cut.jpg: damaged image data"), run.stderr());
        assertOutputsCorrect(inputs, out);
    }

    @Test
    void aKilledBatchResumesWithoutRedoingOrLosingWork() throws Exception {
        List<Path> inputs = goodInputs(32, 512);
        Path list = Files.write(dir.resolve("list.txt"),
                inputs.stream().map(Path::toString).toList());
        Path out = dir.resolve("out");
        Path results = dir.resolve("results.tsv");
        List<String> command = Jvm.command(List.of(), "org.pellwick.tools.ThresholdImage", "--out-dir", out.toString(),
                "--list", list.toString(), "--results", results.toString(), "--resume");
        Process first = Jvm.start(command, null, dir.resolve("first.err"));
        long deadline = System.nanoTime() + 60_000_000_000L;
        while (first.isAlive() && System.nanoTime() < deadline
                && (!Files.exists(results) || Files.readAllLines(results).size() < 3)) {
            Thread.sleep(5);
        }
        first.destroyForcibly().waitFor();
        int doneBefore = Files.readAllLines(results).size();
        assertTrue(doneBefore >= 3 && doneBefore < inputs.size(),
                "killed part-way: " + doneBefore + " of " + inputs.size() + " done");
        Map<String, FileTime> kept = new HashMap<>();
        for (String line : Files.readAllLines(results)) {
            String[] f = line.split("\t", -1);
            if (f.length == 8) {
                kept.put(f[2], Files.getLastModifiedTime(Path.of(f[2])));
            }
        }

        Jvm.Run resumed = Jvm.run(command, Map.of());
        assertEquals(0, resumed.exitCode(), resumed.stderr());
        assertTrue(resumed.stderr().contains("already done (skipped)"), resumed.stderr());
        assertOutputsCorrect(inputs, out);
        for (Map.Entry<String, FileTime> k : kept.entrySet()) {
            assertEquals(k.getValue(), Files.getLastModifiedTime(Path.of(k.getKey())), "not rewritten");
        }
        Set<String> recorded = Files.readAllLines(results).stream().filter(l -> l.split("\t", -1).length == 8)
                .map(l -> l.split("\t")[0]).collect(Collectors.toSet());
        assertEquals(inputs.stream().map(Path::toString).collect(Collectors.toSet()), recorded);
    }

    @Test
    void shardsCoverAListExactlyOnce() throws Exception {
        List<Path> inputs = goodInputs(10, 16);
        Path list = Files.write(dir.resolve("list.txt"), inputs.stream().map(Path::toString).toList());
        List<String> recorded = new ArrayList<>();
        for (int k = 0; k < 3; k++) {
            Path results = dir.resolve("results-" + k + ".tsv");
            Jvm.Run run = tool(dir, "--out-dir", "out", "--list", list.toString(), "--shard", k + "/3",
                    "--results", results.toString());
            assertEquals(0, run.exitCode(), run.stderr());
            Files.readAllLines(results).forEach(l -> recorded.add(l.split("\t")[0]));
        }
        assertEquals(inputs.size(), recorded.size(), recorded.toString());
        assertEquals(inputs.stream().map(Path::toString).collect(Collectors.toSet()), Set.copyOf(recorded));
        assertOutputsCorrect(inputs, dir.resolve("out"));
    }

    /** ThresholdMatrix on m.txt holding `text`: its arguments, exit status, and the line it ends with. */
    static Stream<Object[]> matrixRuns() {
        return Stream.of(
                new Object[] {"1 200 5\n", "m.txt", 0, "\rm.txt: threshold 1\n"},
                new Object[] {"0 0 5\n0 0 6\n", "m.txt", 2, "m.txt:2: cell (0, 0) given a second time"},
                new Object[] {"1 2 -3\n", "m.txt", 2, "m.txt:1: count outside 0..2147483647"},
                new Object[] {"1 2 3\n300 2 3\n", "m.txt", 2, "m.txt:2: level outside 0..255"},
                new Object[] {"1 2\n", "m.txt", 2, "m.txt:1: expected 'row column count'"},
                new Object[] {"1 2 " + "9".repeat(400) + "\n", "m.txt", 2, "m.txt:1: line longer than 256"},
                new Object[] {"1 2 3\n\u00ff\n", "m.txt", 2, "m.txt:2: expected 'row column count'"},
                new Object[] {"1 200 5\n", "m.txt 10 5", 2, "bad range 10..5"},
                new Object[] {"1 200 5\n", "m.txt 0 300", 2, "END must be a level in 0..255"},
                new Object[] {"", "missing.txt 0 9", 2, "missing.txt: cannot be read (no such file)"},
                new Object[] {"", "fifo 0 9", 2, "fifo: not a regular file"},
                new Object[] {"", ". 0 9", 2, ".: is a directory"},
                new Object[] {"", "--help", 0, "in START..END (default 0..255).\n"});
    }

    @ParameterizedTest(name = "{1}: {3}")
    @MethodSource("matrixRuns")
    void thresholdMatrixChoosesOrRefusesWithOneLine(String text, String args, int exit, String ending)
            throws IOException {
        Files.writeString(dir.resolve("m.txt"), text);
        fifo(dir.resolve("fifo"));
        Jvm.Run run = Jvm.run(Jvm.command(List.of(), "org.pellwick.tools.ThresholdMatrix", args.split(" ")), Map.of(), dir);
        assertEquals(exit, run.exitCode(), run.stderr());
        if (exit == 0) {
            assertTrue(run.out().endsWith(ending), run.out());
            assertEquals("", run.stderr());
        } else {
            assertOneLine(run, "ThresholdMatrix", ending);
        }
    }
}
