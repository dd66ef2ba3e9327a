package org.pellwick;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.util.List;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class NativeLibraryTest {
    /** The platforms the project builds: the first column of cmake/platforms.txt. */
    private static final List<String> BUILT = platformsTable();

    private static List<String> platformsTable() {
        try {
            return java.nio.file.Files.readAllLines(java.nio.file.Path.of(System.getProperty("pellwick.platforms")))
                    .stream().filter(l -> !l.startsWith("#") && !l.isBlank()).map(l -> l.split("\\s+")[0]).sorted()
                    .toList();
        } catch (IOException e) {
            throw new java.io.UncheckedIOException(e);
        }
    }

    /**
     * What each system's properties, as its JVM reports them, ask the jar
     * for, and whether the project builds it (the table of platforms).
     */
    @ParameterizedTest
    @CsvSource({
        "Linux,         amd64,   false, linux-x86_64,   libpellwick.so,   true",
        "Linux,         aarch64, false, linux-aarch64,  libpellwick.so,   true",
        "Windows 10,    amd64,   false, windows-x86_64, pellwick.dll,     true",
        "Windows 11,    amd64,   false, windows-x86_64, pellwick.dll,     true",
        "Linux,         amd64,   true,  linux-musl-x86_64, libpellwick.so, false",
        "Linux,         aarch64, true,  linux-musl-aarch64, libpellwick.so, false",
        "Mac OS X,      aarch64, false, macos-aarch64,  libpellwick.dylib, false",
        "Mac OS X,      x86_64,  false, macos-x86_64,   libpellwick.dylib, false",
        "Windows 11,    aarch64, false, windows-aarch64, pellwick.dll,    false",
        "Linux,         ppc64le, false, linux-ppc64le,  libpellwick.so,   false",
        "FreeBSD,       amd64,   false, freebsd-x86_64, libpellwick.so,   false",
    })
    void eachSystemGetsItsBuildOrOneClearReason(String os, String arch, boolean musl, String platform,
            String file, boolean built) throws IOException {
        assertEquals(platform, NativeLibrary.platform(os, arch, musl));
        assertEquals(built, BUILT.contains(platform), "whether cmake/platforms.txt builds " + platform);
        if (!built) {
            assertEquals(false, resourceExists(NativeLibrary.bundledResource(platform, file)), platform);
        }
        String why = NativeLibrary.noBuildFor(platform, BUILT);
        assertTrue(why.startsWith("not in the jar: no build for " + platform), why);
        assertTrue(why.contains("the jar holds builds for linux-aarch64, linux-x86_64, windows-x86_64"), why);
        assertTrue(why.endsWith("load it with -Dpellwick.library.path=FILE"), why);
        assertEquals(platform.startsWith("linux-musl"), why.contains("glibc 2.17 or newer, not musl libc"), why);
    }

    /**
     * The list the message names is the jar's own, its builds those it
     * holds; it always has this machine's build (a quick build holds no other).
     */
    @ParameterizedTest
    @CsvSource({"linux-x86_64, libpellwick.so", "linux-aarch64, libpellwick.so",
                "windows-x86_64, pellwick.dll"})
    void theJarListsTheBuildsItHolds(String platform, String file) throws IOException {
        try (InputStream in = NativeLibrary.class.getClassLoader()
                .getResourceAsStream(NativeLibrary.BUNDLE_LIST)) {
            List<String> listed = new String(in.readAllBytes(), StandardCharsets.UTF_8).lines().toList();
            assertTrue(listed.contains(NativeLibrary.platform()), listed.toString());
            assertEquals(resourceExists(NativeLibrary.bundledResource(platform, file)),
                    listed.contains(platform), listed.toString());
        }
    }

    private static boolean resourceExists(String name) throws IOException {
        try (InputStream in = NativeLibrary.class.getClassLoader().getResourceAsStream(name)) {
            return in != null;
        }
    }
}
