package org.pellwick;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.FileTime;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;
import org.pellwick.testing.Jvm;

/** The jar's library through the per-user cache, as JVMs started from the jar alone use it. */
class LibraryCacheTest {
    @TempDir
    Path dir;

    private Path cache() {
        return dir.resolve("cache/pellwick");
    }

    private Path tmp() throws IOException {
        return Files.createDirectories(dir.resolve("tmp"));
    }

    /** A JVM that finds the library only in the jar, with its cache and temporary folder in {@code dir}. */
    private List<String> probe() throws IOException {
        Path jar = dir.resolve("pellwick.jar");
        if (!Files.exists(jar)) {
            Files.copy(Path.of(System.getProperty("pellwick.jar")), jar);
        }
        return List.of(Jvm.JAVA, "-Djava.library.path=" + dir.resolve("nowhere"),
                "-Djava.io.tmpdir=" + tmp(), "-cp", jar + ":" + System.getProperty("pellwick.tests_jar"),
                "Probe", "2");
    }

    private Jvm.Run run() throws IOException {
        return Jvm.run(probe(), Map.of("XDG_CACHE_HOME", dir.resolve("cache").toString()));
    }

    /** The library as the jar holds it for this machine. */
    private static byte[] bundled() throws IOException {
        String os = System.getProperty("os.name").toLowerCase(Locale.ROOT);
        String arch = System.getProperty("os.arch").equals("amd64") ? "x86_64" : System.getProperty("os.arch");
        String name = "org/pellwick/native/" + (os.startsWith("linux") ? "linux" : os) + "-" + arch + "/"
                + System.mapLibraryName("pellwick");
        try (InputStream in = LibraryCacheTest.class.getClassLoader().getResourceAsStream(name)) {
            return in.readAllBytes();
        }
    }

    private List<Path> cached() throws IOException {
        try (Stream<Path> files = Files.list(cache())) {
            return files.sorted().toList();
        }
    }

    private void assertLoadsAndLeavesTmpEmpty(Jvm.Run run) throws IOException {
        assertEquals(0, run.exitCode(), run.stderr());
        assertEquals("", run.stderr());
        try (Stream<Path> left = Files.list(tmp())) {
            assertEquals(List.of(), left.toList(), "files left in the temporary folder");
        }
    }

    @Test
    void oneCheckedCopyIsWrittenOnceAndReused() throws IOException {
        assertLoadsAndLeavesTmpEmpty(run());
        List<Path> files = cached();
        assertEquals(1, files.size(), files.toString());
        Path copy = files.get(0);
        assertTrue(copy.getFileName().toString().matches("libpellwick-[0-9a-f]{8}\\.so"), copy.toString());
        assertArrayEquals(bundled(), Files.readAllBytes(copy));
        assertEquals("rwx------", PosixFilePermissions.toString(Files.getPosixFilePermissions(cache())));
        assertEquals("rwx------", PosixFilePermissions.toString(Files.getPosixFilePermissions(copy)));

        FileTime written = FileTime.fromMillis(1_000_000_000_000L);
        Files.setLastModifiedTime(copy, written);
        assertLoadsAndLeavesTmpEmpty(run());
        assertEquals(List.of(copy), cached());
        assertEquals(written, Files.getLastModifiedTime(copy), "the copy was written again");
    }

    /** What the cache may hold that must not be trusted or kept. */
    @ParameterizedTest
    @ValueSource(strings = {"damaged copy", "link in place of the copy", "folder open to all",
                            "folder is a link", "killed writer's file"})
    void whatTheCacheMustNotBeTrustedWithIsMended(String kind) throws IOException {
        assertLoadsAndLeavesTmpEmpty(run());
        Path copy = cached().get(0);
        Path elsewhere = Files.createDirectories(dir.resolve("elsewhere"));
        Path part = cache().resolve("." + copy.getFileName() + ".12345-0.part");
        switch (kind) {
            case "damaged copy" -> Files.write(copy, new byte[] {0x7F, 'E', 'L', 'F', 0});
            case "link in place of the copy" -> {
                Files.copy(copy, elsewhere.resolve("lib.so"));
                Files.delete(copy);
                Files.createSymbolicLink(copy, elsewhere.resolve("lib.so"));
            }
            case "folder open to all" -> Files.setPosixFilePermissions(cache(),
                    PosixFilePermissions.fromString("rwxrwxrwx"));
            case "folder is a link" -> {
                Files.move(cache(), elsewhere.resolve("pellwick"));
                Files.createSymbolicLink(cache(), elsewhere.resolve("pellwick"));
                Files.delete(elsewhere.resolve("pellwick").resolve(copy.getFileName()));
            }
            default -> {
                Files.delete(copy);
                Files.write(part, new byte[] {1, 2, 3});
                Files.setLastModifiedTime(part, FileTime.fromMillis(System.currentTimeMillis()
                        - TimeUnit.HOURS.toMillis(1)));
            }
        }
        assertLoadsAndLeavesTmpEmpty(run());
        if (kind.equals("folder is a link")) {
            try (Stream<Path> files = Files.list(elsewhere.resolve("pellwick"))) {
                assertEquals(List.of(), files.toList(), "written through the link");
            }
            return;
        }
        assertFalse(Files.isSymbolicLink(copy));
        if (kind.equals("link in place of the copy")) {
            assertArrayEquals(Files.readAllBytes(copy), Files.readAllBytes(elsewhere.resolve("lib.so")),
                    "the link's target was changed");
        }
        assertArrayEquals(bundled(), Files.readAllBytes(copy));
        assertEquals("rwx------", PosixFilePermissions.toString(Files.getPosixFilePermissions(cache(),
                LinkOption.NOFOLLOW_LINKS)));
        assertFalse(Files.exists(part), "a killed writer's file stays");
        assertEquals(List.of(copy), cached());
    }

    /**
     * With the cache, a start writes nothing in the temporary folder, so a
     * JVM killed while starting cannot leave anything there: shown by a
     * temporary folder that does not even exist.
     */
    @Test
    void theCacheNeedsNoTemporaryFolder() throws IOException {
        List<String> command = probe().stream()
                .map(option -> option.startsWith("-Djava.io.tmpdir=")
                        ? "-Djava.io.tmpdir=" + dir.resolve("missing") : option).toList();
        Jvm.Run run = Jvm.run(command, Map.of("XDG_CACHE_HOME", dir.resolve("cache").toString()));
        assertEquals(0, run.exitCode(), run.stderr());
        assertEquals("", run.stderr());
        assertEquals(1, cached().size());
        assertFalse(Files.exists(dir.resolve("missing")));
    }

    /**
     * A cache on a file system mounted noexec: the library there cannot be
     * mapped, so the private temporary copy is loaded instead, said only
     * with -Dpellwick.debug=true. The mount needs a mount namespace.
     */
    @Test
    void aCacheThatCannotBeMappedFallsBackToAPrivateCopy() throws IOException {
        Path cacheHome = Files.createDirectories(dir.resolve("cache"));
        String mount = "mount -t tmpfs -o noexec,mode=700 none '" + cacheHome + "' && ";
        Jvm.Run can = Jvm.run(List.of("unshare", "-rm", "sh", "-c", mount + "true"), Map.of());
        org.junit.jupiter.api.Assumptions.assumeTrue(can.exitCode() == 0,
                "SKIPPED: no mount namespace here to mount a noexec cache (" + can.stderr().strip() + ")");
        for (String debug : List.of("", "-Dpellwick.debug=true")) {
            List<String> probe = new java.util.ArrayList<>(probe());
            if (!debug.isEmpty()) {
                probe.add(1, debug);
            }
            String command = String.join(" ", probe.stream().map(a -> "'" + a + "'").toList());
            Jvm.Run run = Jvm.run(List.of("unshare", "-rm", "sh", "-c", mount + "exec " + command),
                    Map.of("XDG_CACHE_HOME", cacheHome.toString()));
            assertEquals(0, run.exitCode(), run.stderr());
            if (debug.isEmpty()) {
                assertEquals("", run.stderr());
            } else {
                assertTrue(run.stderr().contains("did not load") && run.stderr().contains("loading a private copy"),
                        run.stderr());
                assertEquals(1, run.stderr().split("\n").length, run.stderr());
            }
        }
    }
}
