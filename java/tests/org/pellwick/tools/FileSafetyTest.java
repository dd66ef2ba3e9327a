package org.pellwick.tools;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.FileTime;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.pellwick.EntropyThreshold;
import org.pellwick.GrayImage;
import org.pellwick.testing.Jvm;
import org.pellwick.testing.HostileFiles;

/** What the image tool does to files around it: links, devices, neighbours, bookkeeping. */
class FileSafetyTest {
    @TempDir
    Path dir;

    private Jvm.Run tool(List<String> jvmOptions, String... args) {
        return Jvm.run(Jvm.command(jvmOptions, "org.pellwick.tools.ThresholdImage", args), Map.of(), dir);
    }

    private Jvm.Run tool(String... args) {
        return tool(List.of(), args);
    }

    private Path image(String name, long seed) {
        BufferedImage image = HostileFiles.noise(40, 30, BufferedImage.TYPE_BYTE_GRAY, seed);
        return HostileFiles.write(image, "png", dir.resolve(name));
    }

    private static GrayImage expected(Path input) throws Exception {
        GrayImage image = ImageFiles.read(input, Long.MAX_VALUE);
        return GrayImage.of(image.twoLevel(EntropyThreshold.select(image)));
    }

    private static GrayImage read(Path file) throws Cli.Failure {
        return ImageFiles.read(file, Long.MAX_VALUE);
    }

    @Test
    void linkedOutputsAreWrittenAtTheirTargetsAndPlantedLinksAreNeverFollowed() throws Exception {
        Path in = image("in.png", 1);
        Path real = Files.createDirectories(dir.resolve("real"));
        Path out = ThresholdImageTest.link(dir.resolve("out.png"), Path.of("real/target.png"));
        Path victim = Files.writeString(dir.resolve("victim.txt"), "precious");
        ThresholdImageTest.link(dir.resolve(".two.png.part"), victim);  // the old fixed temporary name
        // No usable temporary folder: nothing may need one.
        Jvm.Run run = tool(List.of("-Djava.io.tmpdir=" + dir.resolve("missing"),
                "-Djava.library.path=" + System.getProperty("java.library.path")), "--compare", "two.png",
                "in.png", "out.png");
        assertEquals(0, run.exitCode(), run.stderr());
        assertTrue(Files.isSymbolicLink(out), "the link stays a link");
        assertEquals(expected(in), read(real.resolve("target.png")));
        assertEquals("precious", Files.readString(victim));
        assertTrue(Files.isRegularFile(dir.resolve("two.png"), LinkOption.NOFOLLOW_LINKS));
        try (Stream<Path> left = Stream.concat(Files.list(dir), Files.list(real))) {
            assertEquals(List.of(), left.filter(f -> f.toString().contains(".pellwick-")).toList());
        }
    }

    @Test
    void aFifoOutputIsWrittenThroughNotReplaced() throws Exception {
        Path in = image("in.png", 2);
        Path pipe = ThresholdImageTest.fifo(dir.resolve("pipe"));
        String tool = String.join(" ", Jvm.command(List.of(), "org.pellwick.tools.ThresholdImage").stream()
                .map(a -> "'" + a + "'").toList());
        Jvm.Run run = Jvm.run(List.of("sh", "-c", "cat pipe > got.png & " + tool + " in.png pipe; s=$?; wait; exit $s"),
                Map.of(), dir);
        assertEquals(0, run.exitCode(), run.stderr());
        assertEquals(expected(in), read(dir.resolve("got.png")));
        assertFalse(Files.isRegularFile(pipe), "still a FIFO");
    }

    @Test
    void aDeviceOutputIsWrittenThroughNotReplaced() throws Exception {
        image("in.png", 3);
        // A null device of our own, not the system's.
        Jvm.Run made = Jvm.run(List.of("mknod", "null", "c", "1", "3"), Map.of(), dir);
        assumeTrue(made.exitCode() == 0, "mknod needs root: " + made.stderr());
        Jvm.Run run = tool("in.png", "null");
        assertEquals(0, run.exitCode(), run.stderr());
        assertEquals(0, Jvm.run(List.of("test", "-c", "null"), Map.of(), dir).exitCode(),
                "still a character device");
    }

    @Test
    void batchesSharingAFolderNeitherSpliceNorFail() throws Exception {
        List<String> args = new ArrayList<>(List.of("--out-dir", "out"));
        List<Path> inputs = new ArrayList<>();
        for (int i = 0; i < 8; i++) {
            inputs.add(image("in" + i + ".png", 10 + i));
            args.add("in" + i + ".png");
        }
        List<Process> runs = new ArrayList<>();
        for (int k = 0; k < 3; k++) {
            List<String> batch = new ArrayList<>(args);
            batch.addAll(List.of("--results", "r" + k + ".tsv"));
            runs.add(Jvm.start(Jvm.command(List.of(), "org.pellwick.tools.ThresholdImage", batch.toArray(String[]::new)), dir,
                    dir.resolve("err" + k + ".txt")));
        }
        for (int k = 0; k < runs.size(); k++) {
            assertTrue(runs.get(k).waitFor(120, TimeUnit.SECONDS));
            assertEquals(0, runs.get(k).exitValue(), Files.readString(dir.resolve("err" + k + ".txt")));
        }
        for (Path input : inputs) {
            assertEquals(expected(input), read(dir.resolve("out").resolve(input.getFileName())));
        }
        try (Stream<Path> left = Files.list(dir.resolve("out"))) {
            assertEquals(List.of(), left.filter(f -> f.toString().endsWith(".part")).toList());
        }
    }

    @Test
    void staleTemporariesOfKilledRunsGoAndNothingElse() throws Exception {
        Path in = image("in.png", 4);
        Path out = Files.createDirectories(dir.resolve("out"));
        Process ended = new ProcessBuilder("true").start();
        ended.waitFor();
        String here = SafeWrites.host();
        String dead = here + "-" + ended.pid();
        String live = here + "-" + ProcessHandle.current().pid();
        FileTime hourAgo = FileTime.fromMillis(System.currentTimeMillis() - 3_600_000);
        Path killed = Files.writeString(out.resolve(".a.png.pellwick-" + dead + "-0123456789abcdef.part"), "x");
        Path running = Files.writeString(out.resolve(".b.png.pellwick-" + live + "-fedcba9876543210.part"), "x");
        Path elsewhere = Files.writeString(out.resolve(".c.png.pellwick-other.host-77-00000000000000bb.part"), "x");
        Path elsewhereOld = Files.writeString(out.resolve(".d.png.pellwick-other.host-78-00000000000000cc.part"), "x");
        Path oldStyle = Files.writeString(out.resolve(".e.png.part"), "x");
        Path input = Files.copy(in, out.resolve(".f.png.pellwick-" + dead + "-00000000000000aa.part"));
        Files.setLastModifiedTime(elsewhereOld, hourAgo);
        Files.setLastModifiedTime(oldStyle, hourAgo);
        Jvm.Run run = tool("--out-dir", "out", "in.png", dir.relativize(input).toString());
        assertEquals(0, run.exitCode(), run.stderr());
        assertFalse(Files.exists(killed), "a killed writer's file is removed");
        assertTrue(Files.exists(running), "a running writer's file stays");
        assertTrue(Files.exists(elsewhere), "another machine's recent file stays");
        assertFalse(Files.exists(elsewhereOld), "another machine's old file is removed");
        assertTrue(Files.exists(oldStyle), "only this tool's own pattern");
        assertArrayEquals(Files.readAllBytes(in), Files.readAllBytes(input), "never an input");
    }

    @Test
    void resultsThatCannotBeWrittenAreSaidOnceAndFailTheBatch() throws Exception {
        assumeTrue(Files.exists(Path.of("/dev/full")), "no /dev/full to stand for a full disk");
        List<Path> inputs = List.of(image("a.png", 5), image("b.png", 6), image("c.png", 7));
        Jvm.Run run = tool("--out-dir", "out", "--results", "/dev/full", "a.png", "b.png", "c.png");
        assertEquals(1, run.exitCode(), run.stderr());
        assertEquals(1, run.stderr().split("/dev/full: cannot be written", -1).length - 1, run.stderr());
        assertTrue(run.stderr().endsWith("ThresholdImage: 3 done, 0 failed\n"), run.stderr());
        for (Path input : inputs) {
            assertEquals(expected(input), read(dir.resolve("out").resolve(input.getFileName())));
        }
    }

    @Test
    void namesTheResultsCannotRecordAreRefusedSoResumeRedoesTheRealFile() throws Exception {
        Path good = image("good.png", 8);
        Files.createDirectories(dir.resolve("out"));
        Files.writeString(dir.resolve("out/good.png"), "stale");  // an earlier run's leftover
        // A name that would write a whole row for good.png into the results.
        String forger = "z\ngood.png\t1\tX\t1.0\nw.png";
        Files.copy(good, dir.resolve(forger));
        Path fifo = ThresholdImageTest.fifo(dir.resolve("fifo.png"));
        Jvm.Run first = tool("--out-dir", "out", "--results", "r.tsv", forger, fifo.getFileName().toString());
        assertEquals(1, first.exitCode(), first.stderr());
        assertTrue(first.stderr().contains("holds a tab or a line break"), first.stderr());
        assertTrue(first.stderr().contains("fifo.png: not a regular file"), first.stderr());
        assertFalse(Files.readString(dir.resolve("r.tsv")).contains("good.png"));

        // The leftover is no file of this tool's: replacing it takes --force.
        Jvm.Run resumed = tool("--out-dir", "out", "--results", "r.tsv", "--resume", "--force", "good.png");
        assertEquals(0, resumed.exitCode(), resumed.stderr());
        assertEquals(expected(good), read(dir.resolve("out/good.png")));
    }
}
