package org.pellwick;

import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.channels.SeekableByteChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.OpenOption;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.Set;
import java.util.concurrent.ThreadLocalRandom;
import java.util.zip.CRC32;

/**
 * Loads the native library {@code pellwick} once per class loader, for this
 * package and for the compatible {@code Threshold} class.
 *
 * <p>It tries, in order:
 * <ol>
 *   <li>the file named by the system property {@code pellwick.library.path},
 *       if it is set; then nothing else is tried, so that a wrong override is
 *       an error rather than silently ignored;
 *   <li>{@code System.loadLibrary("pellwick")}, so that a library installed
 *       on {@code java.library.path} wins over the bundled one;
 *   <li>the copy bundled in the jar under
 *       {@code org/pellwick/native/OS-ARCH/} ({@code linux-x86_64},
 *       {@code linux-aarch64} and {@code windows-x86_64} where the jar was
 *       built with them; Linux needs glibc 2.17 or newer), through a per-user
 *       cache: {@code $XDG_CACHE_HOME/pellwick} or {@code ~/.cache/pellwick}
 *       on Linux, {@code ~/Library/Caches/pellwick} on macOS,
 *       {@code %LOCALAPPDATA%\pellwick} on Windows. The cache folder is
 *       the user's own (owner-only permissions, no link); the copy there is
 *       named after the library's checksum, compared byte for byte with the
 *       jar's before it is loaded, and written (under a temporary name, then
 *       renamed) only when missing or different. So a JVM writes nothing on
 *       most starts, and nothing in the temporary folder, even if it is
 *       killed while starting. Where no such folder can be had, or the copy
 *       there does not load (a cache on a file system mounted noexec), the
 *       copy is extracted into a new private temporary directory, deleted
 *       right after loading where the platform allows it, otherwise when the
 *       JVM exits; with {@code -Dpellwick.debug=true} that fallback is said
 *       once on standard error.
 * </ol>
 * If everything fails, one {@link UnsatisfiedLinkError} lists what was tried
 * and why each failed: on a platform the jar has no build for (macOS, Linux
 * with musl libc, other processors), it names the platform, the builds the
 * jar holds, and the {@code pellwick.library.path} way to load one's own.
 */
public final class NativeLibrary {
    /** The system property that names the library file to load instead. */
    public static final String PATH_PROPERTY = "pellwick.library.path";

    private static final String NAME = "pellwick";
    private static final String DEBUG_PROPERTY = "pellwick.debug";
    private static volatile boolean loaded;
    private static UnsatisfiedLinkError failure;

    private NativeLibrary() {}

    /**
     * Loads the library unless it is loaded already; thread-safe. A failure
     * is remembered: later calls throw the same error.
     *
     * @throws UnsatisfiedLinkError if no way of loading it worked
     */
    public static void load() {
        if (!loaded) {
            loadOnce();
        }
    }

    private static synchronized void loadOnce() {
        if (loaded) {
            return;
        }
        if (failure != null) {
            throw failure;
        }
        // Each way in turn, written out: a lambda's first use would cost more
        // than the loading itself.
        List<String> tried = new ArrayList<>();
        String override = System.getProperty(PATH_PROPERTY);
        String way = override != null ? PATH_PROPERTY + "=" + override : "java.library.path";
        // A library that loads but is not this jar's pellwick stays loaded, and
        // the JVM would bind entry points to it: then nothing else is tried.
        boolean wrongLibrary = false;
        try {
            if (override != null) {
                loadFile(Path.of(override).toAbsolutePath());
            } else {
                System.loadLibrary(NAME);
                wrongLibrary = true;
                verify();
            }
            loaded = true;
        } catch (IOException | UnsatisfiedLinkError | SecurityException e) {
            tried.add(way + ": " + why(e));
        }
        if (!loaded && override == null && !wrongLibrary) {
            String platform = platform();
            String resource = bundledResource(platform, System.mapLibraryName(NAME));
            try {
                loadBundled(platform, resource);
                loaded = true;
            } catch (IOException | UnsatisfiedLinkError | SecurityException e) {
                tried.add("the copy in the jar (" + resource + "): " + why(e));
            }
        }
        if (!loaded) {
            failure = new UnsatisfiedLinkError("cannot load the native library " + NAME
                    + "; tried " + String.join("; ", tried));
            throw failure;
        }
    }

    /** The folder of the jar's builds, and the file that lists them. */
    private static final String BUNDLE = "org/pellwick/native/";
    static final String BUNDLE_LIST = BUNDLE + "platforms.txt";

    static String bundledResource(String platform, String fileName) {
        return BUNDLE + platform + "/" + fileName;
    }

    static String platform() {
        return platform(System.getProperty("os.name", ""), System.getProperty("os.arch", ""),
                muslLibc());
    }

    /**
     * The jar's name for a system, {@code OS-ARCH}: {@code linux-x86_64},
     * {@code windows-x86_64}, {@code macos-aarch64}, ...; Linux with musl libc
     * is {@code linux-musl-ARCH}, since a glibc build does not load there.
     */
    static String platform(String osName, String osArch, boolean musl) {
        String os = osName.toLowerCase(Locale.ROOT);
        String arch = osArch.toLowerCase(Locale.ROOT);
        os = os.startsWith("linux") ? (musl ? "linux-musl" : "linux") : os.startsWith("mac") ? "macos"
                : os.startsWith("windows") ? "windows" : os.replaceAll("[^a-z0-9]", "");
        arch = switch (arch) {
            case "amd64", "x86_64", "x64" -> "x86_64";
            case "aarch64", "arm64" -> "aarch64";
            default -> arch.replaceAll("[^a-z0-9_]", "");
        };
        return os + "-" + arch;
    }

    /** Whether this JVM runs on musl libc (Alpine), as its own mappings show. */
    private static boolean muslLibc() {
        if (!System.getProperty("os.name", "").toLowerCase(Locale.ROOT).startsWith("linux")) {
            return false;
        }
        // Plain bytes: streams and lambdas would cost more than the rest of loading.
        try {
            String maps = new String(Files.readAllBytes(Path.of("/proc/self/maps")),
                    StandardCharsets.ISO_8859_1);
            return maps.contains("/ld-musl-") || maps.contains("/libc.musl-");
        } catch (IOException | SecurityException e) {
            return false;
        }
    }

    /** Why the jar cannot serve {@code platform}, which it holds no build for. */
    static String noBuildFor(String platform, List<String> held) {
        String holds = held.isEmpty() ? "no build at all" : "builds for " + String.join(", ", held);
        String musl = platform.startsWith("linux-musl-")
                ? " (its Linux builds need glibc 2.17 or newer, not musl libc)" : "";
        return "not in the jar: no build for " + platform + musl + "; the jar holds " + holds
                + ". Build the library from source for this system and load it with -D"
                + PATH_PROPERTY + "=FILE";
    }

    /** The builds this jar holds, from the list packed beside them. */
    private static List<String> bundledPlatforms() {
        try (InputStream in = resource(BUNDLE_LIST)) {
            if (in == null) {
                return List.of();
            }
            return new String(in.readAllBytes(), StandardCharsets.UTF_8).lines()
                    .map(String::strip).filter(line -> !line.isEmpty()).toList();
        } catch (IOException e) {
            return List.of();
        }
    }

    private static InputStream resource(String name) {
        ClassLoader loader = NativeLibrary.class.getClassLoader();
        return loader == null ? null : loader.getResourceAsStream(name);
    }

    /**
     * Loads a library file named by the user, after checking that it is one:
     * the JVM's own errors for a folder or a text file are unclear, and may
     * come with warnings on the console.
     */
    private static void loadFile(Path file) throws IOException {
        if (!Files.exists(file)) {
            throw new IOException("no such file");
        }
        if (Files.isDirectory(file)) {
            throw new IOException("a directory, not a library file");
        }
        if (!Files.isRegularFile(file)) {
            throw new IOException("not a regular file");
        }
        byte[] head = new byte[4];
        try (InputStream in = Files.newInputStream(file)) {
            if (in.readNBytes(head, 0, 4) < 4 || !nativeHeader(head)) {
                throw new IOException("not a native library (no ELF, PE or Mach-O header)");
            }
        }
        System.load(file.toString());
        verify();
    }

    /** ELF, PE (MZ) or Mach-O (either byte order, thin or universal). */
    private static boolean nativeHeader(byte[] h) {
        int magic = (h[0] & 0xFF) << 24 | (h[1] & 0xFF) << 16 | (h[2] & 0xFF) << 8 | (h[3] & 0xFF);
        return magic == 0x7F454C46 || (h[0] == 'M' && h[1] == 'Z')
                || magic == 0xFEEDFACE || magic == 0xFEEDFACF || magic == 0xCEFAEDFE
                || magic == 0xCFFAEDFE || magic == 0xCAFEBABE;
    }

    /** The library's own version, from its version entry point. */
    private static native String nativeVersion();

    /**
     * Checks that the library just loaded is pellwick of this jar's version,
     * so that an old build on java.library.path is reported, not used. (It
     * stays loaded: a JVM cannot unload it.)
     */
    private static void verify() {
        String version;
        try {
            version = nativeVersion();
        } catch (UnsatisfiedLinkError e) {
            throw new UnsatisfiedLinkError("the library has no pellwick entry points (an older"
                    + " pellwick, or another library)");
        }
        String expected = NativeLibrary.class.getPackage().getImplementationVersion();
        if (expected != null && !expected.equals(version)) {
            throw new UnsatisfiedLinkError("the library is pellwick " + version + ", but this jar is "
                    + expected + "; remove the old one or point " + PATH_PROPERTY + " at a "
                    + expected + " build");
        }
    }

    private static String why(Throwable e) {
        return e.getMessage() != null ? e.getMessage() : e.getClass().getSimpleName();
    }

    private static void loadBundled(String platform, String resource) throws IOException {
        byte[] library;
        try (InputStream in = resource(resource)) {
            if (in == null) {
                throw new IOException(noBuildFor(platform, bundledPlatforms()));
            }
            library = in.readAllBytes();
        }
        Path cached;
        try {
            cached = cachedCopy(library);
        } catch (IOException | SecurityException e) {
            cached = null;
        }
        if (cached != null) {
            try {
                loadExtracted(platform, cached);
                return;
            } catch (UnsatisfiedLinkError e) {
                // A cache the system will not map (a noexec mount) or a file
                // that is not what it seems: the private copy below may load.
                if (Boolean.getBoolean(DEBUG_PROPERTY)) {
                    System.err.println("pellwick: the cached library " + cached + " did not load (" + why(e)
                            + "); loading a private copy");
                }
            }
        }
        Path dir = privateDirectory();
        Path file = dir.resolve(System.mapLibraryName(NAME));
        try {
            Files.write(file, library, StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE);
            loadExtracted(platform, file);
        } finally {
            // A loaded library stays mapped on POSIX systems; elsewhere it
            // is locked until the JVM exits.
            if (!deleted(file) | !deleted(dir)) {
                dir.toFile().deleteOnExit();
                file.toFile().deleteOnExit();
            }
        }
    }

    private static void loadExtracted(String platform, Path file) {
        try {
            System.load(file.toString());
            verify();
        } catch (UnsatisfiedLinkError e) {
            // The dynamic loader names the missing version (GLIBC_2.17 at most).
            String why = String.valueOf(e.getMessage());
            throw why.contains("GLIBC_")
                    ? new UnsatisfiedLinkError("the jar's " + platform + " build needs glibc 2.17 or "
                            + "newer, which this system lacks (" + why + "); build the library from "
                            + "source here and load it with -D" + PATH_PROPERTY + "=FILE")
                    : e;
        }
    }

    /** How long a temporary file in the cache may stay before it counts as a killed writer's. */
    private static final long STALE_MILLIS = 10 * 60 * 1000;

    /**
     * The library's copy in the user's cache, written there if it is missing
     * or differs from {@code library}; null where there is no cache folder.
     */
    static Path cachedCopy(byte[] library) throws IOException {
        Path dir = cacheDirectory();
        if (dir == null) {
            return null;
        }
        CRC32 crc = new CRC32();
        crc.update(library);
        String checksum = Long.toHexString(crc.getValue() | 1L << 32).substring(1);  // 8 digits
        String name = System.mapLibraryName(NAME + "-" + checksum);
        Path file = dir.resolve(name);
        if (sameBytes(file, library)) {
            return file;
        }
        Path part = dir.resolve("." + name + "." + ProcessHandle.current().pid() + "-"
                + Long.toHexString(ThreadLocalRandom.current().nextLong()) + ".part");
        removeStaleParts(dir);
        try {
            try (SeekableByteChannel out = posix(dir)
                    ? Files.newByteChannel(part, NEW_FILE, PosixFilePermissions.asFileAttribute(OWNER_ONLY))
                    : Files.newByteChannel(part, NEW_FILE)) {
                for (ByteBuffer rest = ByteBuffer.wrap(library); rest.hasRemaining(); ) {
                    out.write(rest);
                }
            }
            Files.move(part, file, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
        } catch (IOException e) {
            // Another JVM may hold the file (Windows locks a loaded library)
            // after writing the same bytes.
            deleted(part);
            if (!sameBytes(file, library)) {
                throw e;
            }
        }
        return file;
    }

    /** Whether {@code file} is a regular file (not a link) holding exactly {@code bytes}. */
    private static boolean sameBytes(Path file, byte[] bytes) throws IOException {
        BasicFileAttributes attributes;
        try {
            attributes = Files.readAttributes(file, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        } catch (NoSuchFileException e) {
            return false;
        }
        return attributes.isRegularFile() && attributes.size() == bytes.length
                && Arrays.equals(Files.readAllBytes(file), bytes);
    }

    private static void removeStaleParts(Path dir) throws IOException {
        long now = System.currentTimeMillis();
        try (DirectoryStream<Path> parts = Files.newDirectoryStream(dir, ".*.part")) {
            for (Path part : parts) {
                try {
                    if (now - Files.getLastModifiedTime(part, LinkOption.NOFOLLOW_LINKS).toMillis()
                            > STALE_MILLIS) {
                        Files.deleteIfExists(part);
                    }
                } catch (IOException e) {
                    // Gone already, or not ours to remove: left alone.
                }
            }
        }
    }

    /**
     * The user's cache folder for the library, made if missing: the
     * platform's usual per-user cache, or null where there is none. It must
     * be a folder of this user's, not a link; on POSIX systems it is kept
     * owner-only.
     */
    static Path cacheDirectory() throws IOException {
        String os = System.getProperty("os.name", "").toLowerCase(Locale.ROOT);
        String home = System.getProperty("user.home", "");
        Path base;
        if (os.startsWith("windows")) {
            String local = System.getenv("LOCALAPPDATA");
            base = local != null && !local.isEmpty() ? Path.of(local) : null;
        } else if (os.startsWith("mac")) {
            base = home.isEmpty() ? null : Path.of(home, "Library", "Caches");
        } else {
            String xdg = System.getenv("XDG_CACHE_HOME");
            base = xdg != null && Path.of(xdg).isAbsolute() ? Path.of(xdg)
                    : home.isEmpty() || home.equals("?") ? null : Path.of(home, ".cache");
        }
        if (base == null || !base.isAbsolute()) {
            return null;
        }
        Path dir = base.resolve(NAME);
        boolean posix = posix(dir);
        if (!Files.exists(dir, LinkOption.NOFOLLOW_LINKS)) {
            try {
                if (posix) {
                    Files.createDirectories(base, OWNER_ONLY_FOLDER);
                    Files.createDirectory(dir, OWNER_ONLY_FOLDER);
                } else {
                    Files.createDirectories(base);
                    Files.createDirectory(dir);
                }
            } catch (FileAlreadyExistsException e) {
                // Made meanwhile, by another JVM or anyone else: checked below.
            }
        }
        if (posix) {
            PosixFileAttributes attributes = Files.readAttributes(dir, PosixFileAttributes.class,
                    LinkOption.NOFOLLOW_LINKS);
            UserPrincipal me = dir.getFileSystem().getUserPrincipalLookupService()
                    .lookupPrincipalByName(System.getProperty("user.name"));
            if (!attributes.isDirectory() || !attributes.owner().equals(me)) {
                return null;
            }
            if (!attributes.permissions().equals(OWNER_ONLY)) {
                Files.setPosixFilePermissions(dir, OWNER_ONLY);
            }
        } else if (!Files.readAttributes(dir, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS)
                .isDirectory()) {
            return null;
        }
        return dir;
    }

    private static boolean posix(Path path) {
        return path.getFileSystem().supportedFileAttributeViews().contains("posix");
    }

    private static final Set<OpenOption> NEW_FILE = Set.of(StandardOpenOption.CREATE_NEW,
            StandardOpenOption.WRITE);
    private static final Set<PosixFilePermission> OWNER_ONLY = PosixFilePermissions.fromString("rwx------");
    private static final FileAttribute<Set<PosixFilePermission>> OWNER_ONLY_FOLDER =
            PosixFilePermissions.asFileAttribute(OWNER_ONLY);

    /**
     * A new directory in java.io.tmpdir that only this user can enter. Made
     * exclusively (a name that is taken, by anyone, is passed over), so its
     * name need not be unguessable: no SecureRandom, whose seeding was most of
     * the loader's time.
     */
    private static Path privateDirectory() throws IOException {
        Path tmp = Path.of(System.getProperty("java.io.tmpdir"));
        boolean posix = posix(tmp);
        for (int attempt = 0; ; attempt++) {
            Path dir = tmp.resolve(NAME + "-" + Long.toHexString(ThreadLocalRandom.current().nextLong()));
            try {
                return posix ? Files.createDirectory(dir, OWNER_ONLY_FOLDER) : Files.createDirectory(dir);
            } catch (FileAlreadyExistsException e) {
                if (attempt == 20) {
                    throw e;
                }
            }
        }
    }

    private static boolean deleted(Path path) {
        try {
            Files.deleteIfExists(path);
            return true;
        } catch (IOException e) {
            return false;
        }
    }
}
