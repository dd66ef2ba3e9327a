package org.pellwick.tools;

import java.io.BufferedOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.channels.Channels;
import java.nio.charset.StandardCharsets;
import java.nio.channels.FileChannel;
import java.nio.file.DirectoryIteratorException;
import java.nio.file.DirectoryStream;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.BasicFileAttributes;
import java.security.SecureRandom;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * Writing files for the tools, the one way every file is written: checked
 * before any work, through temporary files renamed into place, so that no
 * partial file ever stands under a final name, all of one input's or none;
 * and telling files apart by what they are, not by their names. One
 * instance serves one run: it knows the run's inputs, which it never removes
 * as a killed writer's leftovers, and the folders it has cleaned up.
 */
final class SafeWrites {
    private final Set<Object> inputs;
    private final Set<Path> cleaned = ConcurrentHashMap.newKeySet();

    /** A writer for a run whose inputs have these {@link #fileKey}s. */
    SafeWrites(Set<Object> inputs) {
        this.inputs = Set.copyOf(inputs);
    }

    /** A file to write: where, and what goes into it. */
    record Pending(Path file, Content content) {
        /** An image output, in the format its name asks for ({@link OutputFormats#format}). */
        static Pending of(OutputFormats.Output output) {
            return new Pending(output.file(), out -> OutputFormats.encode(output, out));
        }

        static Pending of(byte[] bytes, Path file) {
            return new Pending(file, out -> out.write(bytes));
        }
    }

    /** What runs once every file is written and before any is in place: writing standard output. */
    interface BeforeCommit {
        void run() throws Cli.Failure;
    }

    /**
     * The one writer of every file the tools write (images, plots, merges),
     * all of one input's or none: each target's folder, kind and owner are
     * checked first (an existing file this tool did not write is replaced only
     * with `force`, see {@link Provenance}); each file is written to a new
     * temporary file of an unpredictable name in its target's folder (created
     * exclusively, never through a link) and forced to disk; then
     * `beforeCommit`, if any, runs; and only when all that succeeded are the
     * temporaries renamed over their targets, so that a target holds either
     * its old content or the whole new file. A target that is a symbolic
     * link is written at the link's target; a device or FIFO (such as
     * /dev/null) is written straight through, without a temporary file; a
     * directory is refused.
     */
    void writeAll(List<Pending> files, boolean force, BeforeCommit beforeCommit) throws Cli.Failure {
        List<Path> targets = new ArrayList<>();
        for (Pending pending : files) {
            Path target = target(pending.file());
            Provenance.checkReplaceable(target, pending.file(), force);
            targets.add(target);
        }
        List<Path> temporaries = new ArrayList<>();
        try {
            for (int i = 0; i < files.size(); i++) {
                Path target = targets.get(i);
                Pending pending = files.get(i);
                if (Files.exists(target) && !Files.isRegularFile(target)) {
                    temporaries.add(null);
                    try (OutputStream out = Files.newOutputStream(target, StandardOpenOption.WRITE)) {
                        pending.content().writeTo(out);
                    } catch (IOException e) {
                        throw new Cli.Failure(pending.file() + ": cannot be written (" + Cli.reason(e) + ")");
                    }
                } else {
                    removeStaleTemporaries(target.getParent());
                    temporaries.add(writeTemporary(pending.content(), target, pending.file()));
                }
            }
            if (beforeCommit != null) {
                beforeCommit.run();
            }
            for (int i = 0; i < files.size(); i++) {
                if (temporaries.get(i) != null) {
                    moveIntoPlace(temporaries.get(i), targets.get(i), files.get(i).file());
                    temporaries.set(i, null);
                }
            }
        } finally {
            for (Path temporary : temporaries) {
                deleteQuietly(temporary);
            }
        }
    }

    /** Writes a text file as UTF-8, whole or not at all, like the images. */
    void writeText(String text, Path file) throws Cli.Failure {
        writeBytes(text.getBytes(StandardCharsets.UTF_8), file, true);
    }

    /** Writes bytes to a file, whole or not at all, like the images. */
    void writeBytes(byte[] bytes, Path file, boolean force) throws Cli.Failure {
        writeAll(List.of(Pending.of(bytes, file)), force, null);
    }

    /**
     * The file that writing `file` replaces: the end of its chain of links,
     * in a folder that exists. Refuses folders and names that are no file.
     */
    static Path target(Path file) throws Cli.Failure {
        Path absolute = file.toAbsolutePath();
        for (int links = 0; Files.isSymbolicLink(absolute); links++) {
            if (links == 40) {
                throw new Cli.Failure(file + ": cannot be written (too many levels of symbolic links)");
            }
            try {
                absolute = absolute.resolveSibling(Files.readSymbolicLink(absolute));
            } catch (IOException e) {
                throw new Cli.Failure(file + ": cannot be written (" + Cli.reason(e) + ")");
            }
        }
        if (Files.isDirectory(absolute)) {
            throw new Cli.Failure(file + ": is a directory");
        }
        Path dir = absolute.getParent();
        Path name = absolute.getFileName();
        if (dir == null || name == null || name.toString().equals("..")) {
            throw new Cli.Failure(file + ": cannot be written (not a file name)");
        }
        if (!Files.isDirectory(dir)) {
            throw new Cli.Failure(file + ": cannot be written (no such directory)");
        }
        try {
            return dir.toRealPath().resolve(name);
        } catch (IOException e) {
            throw new Cli.Failure(file + ": cannot be written (" + Cli.reason(e) + ")");
        }
    }

    /**
     * Temporary files are named .NAME.pellwick-HOST-PID-RANDOM.part: the
     * writer's host and process, so that a later run can tell one whose
     * writer is gone (see removeStaleTemporaries), also in a folder that
     * machines share.
     */
    private static final Pattern TEMPORARY =
            Pattern.compile("\\..+\\.pellwick-(.+)-(\\d+)-[0-9a-f]{16}\\.part");
    private static final String HOST = host();
    private static final String WRITER = HOST + "-" + ProcessHandle.current().pid();
    private static final SecureRandom RANDOM = new SecureRandom();

    /** This machine's name, as the kernel has it, in characters safe in a file name. */
    static String host() {
        try {
            String name = Files.readString(Path.of("/proc/sys/kernel/hostname")).strip();
            if (!name.isEmpty()) {
                return name.replaceAll("[^A-Za-z0-9.]", "_");
            }
        } catch (IOException | RuntimeException e) {
            // Elsewhere: the variable the system sets.
        }
        String name = System.getenv(System.getProperty("os.name", "").startsWith("Windows")
                ? "COMPUTERNAME" : "HOSTNAME");
        return name == null || name.isBlank() ? "host" : name.replaceAll("[^A-Za-z0-9.]", "_");
    }

    /** What goes into a file. */
    interface Content {
        void writeTo(OutputStream out) throws IOException, Cli.Failure;
    }

    private static Path writeTemporary(Content content, Path target, Path file) throws Cli.Failure {
        Path dir = target.getParent();
        Path temporary = null;
        try {
            for (int attempt = 0; temporary == null; attempt++) {
                Path candidate = dir.resolve("." + target.getFileName() + ".pellwick-" + WRITER + "-"
                        + String.format(Locale.ROOT, "%016x", RANDOM.nextLong()) + ".part");
                try {
                    // CREATE_NEW: fails on anything there, a planted link included.
                    FileChannel channel = FileChannel.open(candidate, StandardOpenOption.CREATE_NEW,
                            StandardOpenOption.WRITE, LinkOption.NOFOLLOW_LINKS);
                    temporary = candidate;
                    try (OutputStream out = new BufferedOutputStream(Channels.newOutputStream(channel))) {
                        content.writeTo(out);
                        out.flush();
                        channel.force(true);
                    }
                } catch (FileAlreadyExistsException e) {
                    if (attempt == 10) {
                        throw e;
                    }
                }
            }
            keepPermissions(target, temporary);
            return temporary;
        } catch (NoSuchFileException e) {
            deleteQuietly(temporary);
            throw new Cli.Failure(file + ": cannot be written (no such directory)");
        } catch (IOException e) {
            deleteQuietly(temporary);
            throw new Cli.Failure(file + ": cannot be written (" + Cli.reason(e) + ")");
        } catch (Cli.Failure | RuntimeException | Error e) {
            deleteQuietly(temporary);
            throw e;
        }
    }

    /** A file replaced keeps its permissions; a new one gets the umask's. */
    private static void keepPermissions(Path target, Path temporary) throws IOException {
        if (Files.isRegularFile(target)
                && FileSystems.getDefault().supportedFileAttributeViews().contains("posix")) {
            Files.setPosixFilePermissions(temporary, Files.getPosixFilePermissions(target));
        }
    }

    private static void moveIntoPlace(Path temporary, Path target, Path file) throws Cli.Failure {
        try {
            Files.move(temporary, target, StandardCopyOption.ATOMIC_MOVE,
                    StandardCopyOption.REPLACE_EXISTING);
        } catch (IOException e) {
            throw new Cli.Failure(file + ": cannot be written (" + Cli.reason(e) + ")");
        }
    }

    /** When this run began; a temporary file of another machine is stale ten minutes before it. */
    private static final long RUN_START = System.currentTimeMillis();
    private static final long STALE_MILLIS = 10 * 60 * 1000;

    /**
     * Removes, once per folder and run, the temporary files that killed runs
     * left: those of this tool's name pattern, regular files, no input of this
     * run, and whose writer is gone: a process of this machine that no longer
     * runs (or whose number a later process took), or, for another machine's
     * file, one untouched for ten minutes before this run began (a live
     * writer touches its file all the time).
     */
    private void removeStaleTemporaries(Path dir) {
        if (!cleaned.add(dir)) {
            return;
        }
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(dir,
                entry -> TEMPORARY.matcher(entry.getFileName().toString()).matches())) {
            for (Path entry : entries) {
                Matcher name = TEMPORARY.matcher(entry.getFileName().toString());
                BasicFileAttributes a = Files.readAttributes(entry, BasicFileAttributes.class,
                        LinkOption.NOFOLLOW_LINKS);
                if (!name.matches() || !a.isRegularFile() || inputs.contains(fileKey(entry))) {
                    continue;
                }
                boolean stale = name.group(1).equals(HOST)
                        ? writerGone(Long.parseLong(name.group(2)), a)
                        : a.lastModifiedTime().toMillis() < RUN_START - STALE_MILLIS;
                if (stale) {
                    Files.deleteIfExists(entry);
                }
            }
        } catch (IOException | DirectoryIteratorException | NumberFormatException e) {
            // Left for a later run: nothing of this run's depends on it.
        }
    }

    /**
     * Whether the process of this machine that wrote a file is gone: it no
     * longer runs, or a process of that number began after the file was last
     * written (the number was reused).
     */
    private static boolean writerGone(long pid, BasicFileAttributes file) {
        if (pid == ProcessHandle.current().pid()) {
            return false;
        }
        return ProcessHandle.of(pid).map(p -> p.info().startInstant()
                .map(started -> started.toEpochMilli() > file.lastModifiedTime().toMillis())
                .orElse(false)).orElse(true);
    }

    private static void deleteQuietly(Path file) {
        if (file != null) {
            try {
                Files.deleteIfExists(file);
            } catch (IOException e) {
                // The final name is untouched; a stray temporary file is all that is left.
            }
        }
    }

    /**
     * What a path names, for telling whether two names are one file: the
     * file's own key (device and inode) where it exists, so that links, hard
     * links and folders reached through links all count; else the path with
     * every link resolved, as it would be once created.
     */
    static Object fileKey(Path file) {
        Object key = existingKey(file);
        if (key != null) {
            return key;
        }
        try {
            return target(file);
        } catch (Cli.Failure f) {
            return resolved(file);
        }
    }

    /**
     * A path that need not exist, with the links of its longest existing
     * part resolved: where it will be once its folders are made.
     */
    static Path resolved(Path path) {
        Path absolute = path.toAbsolutePath().normalize();
        for (Path existing = absolute; existing != null; existing = existing.getParent()) {
            try {
                return existing.toRealPath().resolve(existing.relativize(absolute));
            } catch (IOException e) {
                // Not there (yet): try its folder.
            }
        }
        return absolute;
    }

    /**
     * As {@link #fileKey(Path)} for a file named `name` in a folder whose
     * path with every link resolved is `realFolder`: one look at the file,
     * for the many outputs of one folder.
     */
    static Object fileKey(Path realFolder, String name) {
        Path file = realFolder.resolve(name);
        Object key = existingKey(file);
        return key != null ? key : file;
    }

    /** The key of a file that exists (through links), else null. */
    private static Object existingKey(Path file) {
        try {
            BasicFileAttributes a = Files.readAttributes(file, BasicFileAttributes.class);
            return a.fileKey() != null ? a.fileKey() : file.toRealPath();
        } catch (IOException e) {
            return null;
        }
    }

    /** Whether two paths name the same file (or would, once written). */
    static boolean sameFile(Path a, Path b) {
        return fileKey(a).equals(fileKey(b));
    }

}
