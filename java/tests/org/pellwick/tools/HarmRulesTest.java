package org.pellwick.tools;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.function.Function;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;
import org.pellwick.testing.HostileFiles;
import org.pellwick.testing.Jvm;

/**
 * What the image tool may never do to files, or say falsely: every file it
 * writes goes through one writer and its checks; damaged files are refused
 * the same way by name and on standard input; results files are read line by
 * line; a batch fails per input, never as a whole; a lost result is a failure.
 */
class HarmRulesTest {
    @TempDir
    Path dir;

    private static List<String> command(String... args) {
        return Jvm.command(List.of(), "org.pellwick.tools.ThresholdImage", args);
    }

    /** Far beyond any run here: a run still going then hangs, and fails its test. */
    private static final java.time.Duration HANG = java.time.Duration.ofMinutes(2);

    private Jvm.Run tool(String... args) {
        return Jvm.run(command(args), Map.of(), dir, HANG);
    }

    /** A shell command line, each argument quoted. */
    private static String shell(List<String> command) {
        return String.join(" ", command.stream().map(a -> "'" + a.replace("'", "'\\''") + "'").toList());
    }

    private Jvm.Run sh(String script) {
        return Jvm.run(List.of("sh", "-c", script), Map.of(), dir, HANG);
    }

    private static String image(Path d, String name, long seed) {
        HostileFiles.write(HostileFiles.noise(40, 30, BufferedImage.TYPE_BYTE_GRAY, seed), "png", d.resolve(name));
        return name;
    }

    private static Map<String, byte[]> contents(Path d) throws IOException {
        Map<String, byte[]> out = new HashMap<>();
        try (Stream<Path> files = Files.walk(d)) {
            for (Path f : files.filter(Files::isRegularFile).toList()) {
                out.put(d.relativize(f).toString(), Files.readAllBytes(f));
            }
        }
        return out;
    }

    // --- Every file through one writer ----------------------------------------------------------

    /** A refused write: the arguments, and what must be said; no file that was there may change. */
    record Refusal(String name, Function<Path, String[]> setup, String message) {
        @Override
        public String toString() {
            return name;
        }
    }

    static Stream<Refusal> refusals() {
        return Stream.of(
                new Refusal("--plot is the input", d -> new String[] {"--plot", image(d, "in.png", 1), "in.png"},
                        "in.png: is the input"),
                new Refusal("--plot is OUTPUT", d -> new String[] {"--plot", "out.png", image(d, "in.png", 1),
                    "out.png"}, "out.png: is also OUTPUT"),
                new Refusal("--plot is --compare", d -> new String[] {"--plot", "c.png", "--compare", "c.png",
                    image(d, "in.png", 1)}, "c.png: is also --compare"),
                new Refusal("--compare takes a glob's first image", d -> new String[] {"--compare",
                    image(d, "a.png", 1), image(d, "b.png", 2), image(d, "c.png", 3)},
                        "exists and this tool did not write it"),
                new Refusal("--plot takes a glob's first image", d -> new String[] {"--plot", image(d, "a.png", 1),
                    image(d, "b.png", 2)}, "a.png: exists and this tool did not write it"),
                new Refusal("--results takes a glob's first image", d -> new String[] {"--out-dir", "o",
                    "--results", image(d, "a.png", 1), image(d, "b.png", 2)}, "a.png: is an image, not a results file"),
                new Refusal("--plot-dir onto an input named NAME.svg", d -> new String[] {"--out-dir", "o",
                    "--plot-dir", ".", image(d, "x.svg", 1)}, "the plot of x.svg would overwrite the input x.svg"),
                new Refusal("--plot-dir onto the --results file", d -> new String[] {"--out-dir", "o",
                    "--plot-dir", ".", "--results", "in.svg", image(d, "in.png", 1)},
                        "the plot of in.png would overwrite the --results file"),
                new Refusal("--plot-dir onto the --list file", d -> {
                    image(d, "in.png", 1);
                    HostileFiles.bytes("in.png\n".getBytes(StandardCharsets.UTF_8), d.resolve("in.svg"));
                    return new String[] {"--out-dir", "o", "--plot-dir", ".", "--list", "in.svg"};
                }, "the plot of in.png would overwrite the --list file"),
                new Refusal("--merge onto a file of the user's", d -> merge(d, null,
                        "my notes\n"), "out/results.tsv: exists and is not a results file of this tool"),
                new Refusal("--merge onto an input, through a link", d -> merge(d, "../a.png", ""),
                        "out/results.tsv: is the input a.png;"),
                new Refusal("--merge onto LIST, through a link", d -> merge(d, "../list.txt", ""),
                        "out/results.tsv: is the list list.txt;"),
                new Refusal("--merge onto a task's results, through a link", d -> merge(d, "results-0.tsv", ""),
                        "out/results.tsv: is out/results-0.tsv, which the merge reads;"));
    }

    /**
     * A finished task of a.png in out/, LIST naming it, and out/results.tsv
     * a link to `link` (relative to out/), or (null) a file holding `text`.
     */
    private static String[] merge(Path d, String link, String text) {
        try {
            image(d, "a.png", 1);
            Path out = Files.createDirectories(d.resolve("out"));
            Files.writeString(d.resolve("list.txt"), "a.png\n");
            Files.writeString(out.resolve("results-0.tsv"), "a.png\t152\tout/a.png\t3.5\n");
            if (link == null) {
                Files.writeString(out.resolve("results.tsv"), text);
            } else {
                Files.createSymbolicLink(out.resolve("results.tsv"), Path.of(link));
            }
            return new String[] {"--merge", "list.txt", "out"};
        } catch (IOException e) {
            throw new java.io.UncheckedIOException(e);
        }
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("refusals")
    void everyPathTheToolWritesIsCheckedLikeOutput(Refusal c) throws IOException {
        String[] args = c.setup().apply(dir);
        Map<String, byte[]> before = contents(dir);
        Jvm.Run run = tool(args);
        assertEquals(2, run.exitCode(), run.stderr());
        assertTrue(run.stderr().contains(c.message()), run.stderr());
        Map<String, byte[]> after = contents(dir);
        assertEquals(before.keySet(), after.keySet(), "no file written");
        before.forEach((name, bytes) -> assertArrayEquals(bytes, after.get(name), name + " is untouched"));
    }

    @Test
    void aPlotIsWrittenThroughAFifoAndNothingIsLeftWhenStandardOutputFails() throws Exception {
        image(dir, "in.png", 1);
        ThresholdImageTest.fifo(dir.resolve("fifo"));
        Files.createSymbolicLink(dir.resolve("p.svg"), dir.resolve("fifo"));
        Jvm.Run through = sh("cat fifo > got.svg & " + shell(command("--plot", "p.svg", "in.png")) + "; wait");
        assertEquals(0, through.exitCode(), through.stderr());
        assertTrue(Files.isSymbolicLink(dir.resolve("p.svg")) && !Files.isRegularFile(dir.resolve("fifo")));
        assertTrue(Files.readString(dir.resolve("got.svg")).contains("<svg"));

        Jvm.Run full = sh(shell(command("--plot", "q.svg", "in.png", "-")) + " > /dev/full");
        assertEquals(2, full.exitCode(), full.stderr());
        assertFalse(Files.exists(dir.resolve("q.svg")), "the plot of a failed run is not left");
    }

    @Test
    void keepTreeOutputsStayInsideTheirFolders() throws Exception {
        image(dir, "photo.png", 1);
        Files.createDirectories(dir.resolve("work"));
        Jvm.Run run = Jvm.run(command("--out-dir", "out", "--plot-dir", "plots", "--keep-tree", "../photo.png",
                "../photo.png"), Map.of(), dir.resolve("work"));
        assertEquals(0, run.exitCode(), run.stderr());
        assertTrue(Files.isRegularFile(dir.resolve("work/out/photo.png")), "ROOT is the input: its own name");
        assertTrue(Files.isRegularFile(dir.resolve("work/plots/photo.svg")));
        try (Stream<Path> files = Files.list(dir.resolve("work"))) {
            assertEquals(List.of("out", "plots"), files.map(f -> f.getFileName().toString()).sorted().toList());
        }
    }

    // --- Damaged files: refused, by name and on standard input ----------------------------------

    /** A file made from the sample, or made whole. */
    record Damage(String name, Function<Path, Path> make) {
        @Override
        public String toString() {
            return name;
        }
    }

    private static byte[] sample() {
        try {
            return Files.readAllBytes(Path.of(System.getProperty("pellwick.sample_png")));
        } catch (IOException e) {
            throw new java.io.UncheckedIOException(e);
        }
    }

    /** The sample with one chunk's data changed, every CRC made right again. */
    private static Path edited(Path file, String type, java.util.function.UnaryOperator<byte[]> edit) {
        List<HostileFiles.Chunk> chunks = new ArrayList<>();
        for (HostileFiles.Chunk c : HostileFiles.chunks(sample())) {
            chunks.add(c.type().equals(type) ? new HostileFiles.Chunk(type, edit.apply(c.data().clone())) : c);
        }
        return HostileFiles.bytes(HostileFiles.png(chunks), file);
    }

    static Stream<Damage> damaged() {
        return Stream.of(
                new Damage("a bit flipped in IHDR's height", d -> {
                    byte[] png = sample();
                    png[8 + 8 + 7] ^= 1;
                    return HostileFiles.bytes(png, d.resolve("height.png"));
                }),
                new Damage("fewer rows in IHDR, its CRC made right", d -> edited(d.resolve("rows.png"), "IHDR",
                        h -> ByteBuffer.wrap(h).putInt(4, ByteBuffer.wrap(h).getInt(4) - 56).array())),
                new Damage("a byte of deflate data changed, CRC made right", d -> edited(d.resolve("deflate.png"),
                        "IDAT", data -> {
                            data[data.length / 2] ^= 0x5A;
                            return data;
                        })),
                new Damage("the zlib checksum changed, CRC made right", d -> edited(d.resolve("adler.png"), "IDAT",
                        data -> {
                            data[data.length - 1] ^= 1;
                            return data;
                        })),
                new Damage("an ancillary chunk's CRC wrong", d -> {
                    List<HostileFiles.Chunk> chunks = new ArrayList<>(HostileFiles.chunks(sample()));
                    chunks.add(1, new HostileFiles.Chunk("tEXt", "Comment\0hello".getBytes(StandardCharsets.ISO_8859_1)));
                    byte[] png = HostileFiles.png(chunks);
                    int at = 8 + 25 + 8 + 13;  // the tEXt chunk's CRC, after IHDR's 25 bytes
                    png[at] ^= 1;
                    return HostileFiles.bytes(png, d.resolve("crc.png"));
                }),
                new Damage("a palette PNG with damaged data (ImageIO's route)", d -> {
                    BufferedImage indexed = new BufferedImage(64, 48, BufferedImage.TYPE_BYTE_INDEXED);
                    for (int i = 0; i < 64 * 48; i++) {
                        indexed.getRaster().setSample(i % 64, i / 64, 0, (i * 7) % 200);
                    }
                    Path ok = HostileFiles.write(indexed, "png", d.resolve("ok.png"));
                    try {
                        List<HostileFiles.Chunk> chunks = new ArrayList<>();
                        for (HostileFiles.Chunk c : HostileFiles.chunks(Files.readAllBytes(ok))) {
                            byte[] data = c.data().clone();
                            if (c.type().equals("IDAT")) {
                                data[data.length - 2] ^= 1;
                            }
                            chunks.add(new HostileFiles.Chunk(c.type(), data));
                        }
                        Files.delete(ok);
                        return HostileFiles.bytes(HostileFiles.png(chunks), d.resolve("palette.png"));
                    } catch (IOException e) {
                        throw new java.io.UncheckedIOException(e);
                    }
                }),
                new Damage("a GIF whose indices pass its table", d -> HostileFiles.gifPastItsTable(d.resolve("i.gif"))),
                new Damage("a TIFF with one tile's offset of four", d -> HostileFiles.tiffMissingTiles(
                        d.resolve("tiles.tif"))),
                new Damage("a TIFF whose page leads back to itself", d -> HostileFiles.bytes(
                        HostileFiles.tiffChain(1, 1), d.resolve("self.tif"))),
                new Damage("a TIFF whose third page leads back to the second", d -> HostileFiles.bytes(
                        HostileFiles.tiffChain(3, 2), d.resolve("loop.tif"))),
                new Damage("a PNG cut short", d -> HostileFiles.bytes(Arrays.copyOf(sample(), sample().length - 20),
                        d.resolve("cut.png"))));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("damaged")
    void damagedFilesAreRefusedByNameAndOnStandardInput(Damage c) {
        Path file = c.make().apply(dir);
        String name = file.getFileName().toString();
        Jvm.Run byName = tool(name);
        assertEquals(2, byName.exitCode(), byName.out() + byName.stderr());
        assertTrue(byName.stderr().startsWith("ThresholdImage: " + name + ": damaged image data ("), byName.stderr());
        Jvm.Run stdin = sh(shell(command("-")) + " < '" + name + "'");
        assertEquals(2, stdin.exitCode(), stdin.out() + stdin.stderr());
        assertEquals(byName.stderr().replace(name + ":", "-:"), stdin.stderr(), "the same answer on stdin");
    }

    @Test
    void aTiffWhosePagesLoopIsOneFailedInputWhereverItIsRead() throws Exception {
        HostileFiles.bytes(HostileFiles.tiffChain(2, 0), dir.resolve("two.tif"));
        Jvm.Run pages = tool("two.tif");
        assertEquals(0, pages.exitCode(), pages.stderr());
        assertEquals(List.of("two.tif[1]: threshold 20", "two.tif[2]: threshold 20"), pages.out().lines().toList(),
                "the same pages, their chain ended, are read");

        HostileFiles.bytes(HostileFiles.tiffChain(2, 1), dir.resolve("loop.tif"));
        String refusal = "ThresholdImage: loop.tif: damaged image data (page 2 leads back to page 1)\n";
        Jvm.Run stack = tool("--stack", "loop.tif", "s.tif");
        assertEquals(2, stack.exitCode(), stack.stderr());
        assertEquals(refusal, stack.stderr());
        assertFalse(Files.exists(dir.resolve("s.tif")));

        image(dir, "a.png", 1);
        image(dir, "b.png", 2);
        Jvm.Run batch = tool("--threads", "1", "--out-dir", "o", "--format", "tif", "a.png", "loop.tif", "b.png",
                "two.tif");
        assertEquals(1, batch.exitCode(), batch.stderr());
        assertTrue(batch.stderr().startsWith(refusal), batch.stderr());
        assertTrue(batch.stderr().endsWith("3 done, 1 failed\n"), batch.stderr());
        for (String output : List.of("a.tif", "b.tif", "two.tif")) {
            assertTrue(Files.isRegularFile(dir.resolve("o").resolve(output)), output);
        }
    }

    /**
     * A chain of pages followed as ImageIO counts it, to its end or a cut;
     * refused where it loops or passes the bound; the stream left as it was.
     */
    @Test
    void theChainOfATiffsPagesIsFollowedToItsEndOrRefused() throws IOException {
        Object[][] cases = {
            {HostileFiles.tiffChain(1, 0), null},
            {HostileFiles.tiffChain(3, 0), null},
            {HostileFiles.tiffChain(1, 1), "damaged image data (page 1 leads back to itself)"},
            {HostileFiles.tiffChain(3, 1), "damaged image data (page 3 leads back to page 1)"},
            {Arrays.copyOf(HostileFiles.tiffChain(2, 1), 8 + 102 + 100), null},  // page 2 cut: the end
            {chainOfOneEntryPages(TiffGeometry.MAX_PAGES), null},
            {chainOfOneEntryPages(TiffGeometry.MAX_PAGES + 1), "more than 65536 pages, the most this tool reads"},
        };
        for (Object[] c : cases) {
            byte[] tiff = (byte[]) c[0];
            try (javax.imageio.stream.ImageInputStream in = new javax.imageio.stream.MemoryCacheImageInputStream(
                    new java.io.ByteArrayInputStream(tiff))) {
                assertEquals(c[1], TiffGeometry.pageChain(in), tiff.length + " bytes");
                assertEquals(0, in.getStreamPosition(), "the stream is left where it was");
                assertEquals(java.nio.ByteOrder.BIG_ENDIAN, in.getByteOrder());
            }
        }
    }

    /** A TIFF of `pages` pages of one entry each, its chain ended: no image, but pages to count. */
    private static byte[] chainOfOneEntryPages(int pages) {
        ByteBuffer tiff = ByteBuffer.allocate(8 + 18 * pages).order(java.nio.ByteOrder.LITTLE_ENDIAN);
        tiff.put(new byte[] {'I', 'I', 42, 0}).putInt(8);
        for (int p = 0; p < pages; p++) {
            tiff.putShort((short) 1).putShort((short) 256).putShort((short) 3).putInt(1).putInt(1);
            tiff.putInt(p + 1 < pages ? 8 + 18 * (p + 1) : 0);
        }
        return tiff.array();
    }

    // --- Results files --------------------------------------------------------------------------

    @Test
    void resultsFilesAreReadLineByLineAndRowsMustBeWhole() throws Exception {
        for (String name : List.of("a.png", "b.png", "c.png", "d.png")) {
            image(dir, name, name.charAt(0));
        }
        Files.writeString(dir.resolve("list.txt"), "a.png\nb.png\nc.png\nd.png\n");
        Path out = Files.createDirectories(dir.resolve("out"));
        assertEquals(0, tool("--threads", "1", "--out-dir", "out", "--list", "list.txt", "--results",
                "out/results-0.tsv").exitCode());
        List<String> rows = Files.readAllLines(out.resolve("results-0.tsv"));
        String level999 = rows.get(1).replaceFirst("\t\\d+\t", "\t999\t");
        String elsewhere = rows.get(1).replace(out.resolve("b.png").toString(), "/etc/hostname");
        byte[] notUtf8 = (rows.get(2) + "\n").replace("c.png", "c\u00e9.png").getBytes(StandardCharsets.ISO_8859_1);
        String cut = rows.get(3).substring(0, rows.get(3).length() - 1);  // inside its last field, no line end
        java.io.ByteArrayOutputStream file = new java.io.ByteArrayOutputStream();
        file.writeBytes((rows.get(0) + "\n" + level999 + "\n" + elsewhere + "\n").getBytes(StandardCharsets.UTF_8));
        file.writeBytes(notUtf8);
        file.writeBytes((rows.get(2) + "\n" + cut).getBytes(StandardCharsets.UTF_8));
        Files.write(out.resolve("results-0.tsv"), file.toByteArray());

        Jvm.Run merge = tool("--merge", "list.txt", "out");
        assertEquals(1, merge.exitCode(), merge.stderr());
        assertTrue(merge.stderr().contains("results-0.tsv:2: not a results row; skipped"), merge.stderr());
        assertTrue(merge.stderr().contains("results-0.tsv:3: its output is not in out; skipped"), merge.stderr());
        assertTrue(merge.stderr().contains("results-0.tsv:4: not valid UTF-8; skipped"), merge.stderr());
        assertTrue(merge.stderr().contains("2 input(s) not done:\n  b.png\n  d.png\n"), merge.stderr());
        assertEquals(List.of("a.png", "c.png"), Files.readAllLines(out.resolve("results.tsv")).stream()
                .map(l -> l.split("\t")[0]).toList());

        Jvm.Run resume = tool("--out-dir", "out", "--list", "list.txt", "--results", "out/results-0.tsv", "--resume");
        assertEquals(0, resume.exitCode(), resume.stderr());
        assertTrue(resume.stderr().endsWith("2 done, 0 failed, 2 already done (skipped)\n"), resume.stderr());
    }

    // --- One input fails, never the batch -------------------------------------------------------

    @Test
    void aBatchFailsPerInputAndDoesOneFileOnce() throws Exception {
        image(dir, "a.png", 1);
        String bad = "'" + dir.resolve("b") + "'\"$(printf '\\351')\".png";
        Jvm.Run keep = sh("cp a.png " + bad + " && exec " + shell(command("--out-dir", "o", "--keep-tree", ".",
                "a.png")) + " " + bad);
        assertEquals(1, keep.exitCode(), keep.stderr());
        assertFalse(keep.stderr().contains("internal error"), keep.stderr());
        assertTrue(keep.stderr().endsWith("1 done, 1 failed\n"), keep.stderr());

        Jvm.Run twice = tool("--out-dir", "o2", "a.png", "./a.png", dir.resolve("a.png").toString());
        assertEquals(0, twice.exitCode(), twice.stderr());
        assertTrue(twice.stderr().endsWith("1 done, 0 failed\n"), twice.stderr());
    }

    // --- Standard output and messages -----------------------------------------------------------

    @Test
    void aResultLostOnStandardOutputIsAFailure() throws IOException {
        image(dir, "a.png", 1);
        Files.writeString(dir.resolve("m.txt"), "1 200 5\n");
        for (List<String> c : List.of(command("a.png"), command("--json", "a.png"), command("--out-dir", "o", "a.png"),
                Jvm.command(List.of(), "org.pellwick.tools.ThresholdMatrix", "m.txt"))) {
            Jvm.Run run = sh(shell(c) + " > /dev/full");
            assertEquals(c.contains("--out-dir") ? 1 : 2, run.exitCode(), c + ": " + run.stderr());
            assertTrue(run.stderr().contains("standard output: cannot be written"), run.stderr());
        }
    }

    @Test
    void namesAndMessages() throws IOException {
        image(dir, "a.png", 1);
        // A valid UTF-8 name holding U+FFFD, which Java also shows for bytes that are not UTF-8.
        Jvm.Run valid = Jvm.run(List.of("sh", "-c", "name=\"a$(printf '\\357\\277\\275')b.png\"; cp a.png \"$name\""
                + " && exec " + shell(command()) + " \"$name\""), Map.of("LC_ALL", "C.UTF-8"), dir);
        assertEquals(0, valid.exitCode(), valid.stderr());
        assertTrue(valid.out().contains(": threshold "), valid.out());
        Jvm.Run listed = Jvm.run(command("--json", "nothing.png"), Map.of(), dir);
        assertEquals("{\"input\": \"nothing.png\", \"error\": \"nothing.png: no such file\"}\n", listed.out());
        Jvm.Run refused = sh("exec " + shell(command("--json")) + " \"$(printf 'caf\\351.png')\"");
        assertEquals(2, refused.exitCode());
        assertTrue(refused.out().startsWith("{\"input\": \"caf") && refused.out().contains("\"error\": "),
                "a refused name still has its JSON object: " + refused.out());
    }
}
