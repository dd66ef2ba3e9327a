package org.pellwick.tools;

import java.awt.image.BufferedImage;
import java.awt.image.IndexColorModel;
import java.awt.image.Raster;
import java.awt.image.WritableRaster;
import java.io.BufferedOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.RandomAccessFile;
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
import java.util.BitSet;
import java.util.Iterator;
import java.util.List;
import java.util.Locale;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import javax.imageio.ImageIO;
import javax.imageio.ImageReader;
import javax.imageio.ImageWriter;
import javax.imageio.event.IIOReadUpdateListener;
import javax.imageio.metadata.IIOMetadata;
import javax.imageio.metadata.IIOMetadataFormatImpl;
import javax.imageio.stream.FileImageInputStream;
import javax.imageio.stream.ImageInputStream;
import javax.imageio.stream.ImageOutputStream;
import javax.imageio.stream.MemoryCacheImageInputStream;
import javax.imageio.stream.MemoryCacheImageOutputStream;
import org.w3c.dom.Element;
import org.w3c.dom.Node;
import org.pellwick.EntropyThreshold;
import org.pellwick.GrayImage;

/**
 * Image files for the tools: reading regular files only, with the size
 * checked before any pixel is decoded, and damaged data refused; writing
 * through temporary files renamed into place, so that no partial file ever
 * stands under a final name; telling files apart by what they are, not by
 * their names. Every failure is a {@link Cli.Failure} whose message names the
 * file.
 */
final class ImageFiles {
    private ImageFiles() {}

    /**
     * The largest image the tools decode by default: 100 megapixels, or fewer
     * where the heap could not hold the decoded image, its gray levels and the
     * result (about 16 bytes a pixel at the most) for each of `threads`
     * images at once.
     */
    static long defaultMaxPixels(int threads) {
        return Math.max(1, Math.min(100_000_000L, Runtime.getRuntime().maxMemory() / 16 / threads));
    }

    /** Reads an image file's gray levels; refuses more than maxPixels pixels before decoding. */
    static GrayImage read(Path file, long maxPixels) throws Cli.Failure {
        if (Files.isDirectory(file)) {
            throw new Cli.Failure(file + ": is a directory");
        }
        if (!Files.exists(file)) {
            throw new Cli.Failure(file + ": no such file");
        }
        if (!Files.isRegularFile(file)) {  // a FIFO or device would never end, or not be an image
            throw new Cli.Failure(file + ": not a regular file");
        }
        if (!Files.isReadable(file)) {
            throw new Cli.Failure(file + ": cannot be read (permission denied)");
        }
        GrayImage plain = plainPng(file, maxPixels);
        if (plain != null) {
            return plain;
        }
        try (ImageInputStream in = new FileImageInputStream(new RandomAccessFile(file.toFile(), "r"))) {
            return decode(in, file.toString(), maxPixels);
        } catch (IOException e) {
            throw new Cli.Failure(file + ": " + Cli.reason(e));
        }
    }

    /**
     * A plain PNG's levels by the quick reader, or null for every other
     * file, and for one it cannot read, which ImageIO then reads (or explains).
     */
    private static GrayImage plainPng(Path file, long maxPixels) throws Cli.Failure {
        try (InputStream in = Files.newInputStream(file)) {
            return PlainPng.read(in, maxPixels);
        } catch (IOException e) {
            return null;
        } catch (OutOfMemoryError e) {
            throw new Cli.Failure(file + ": " + NO_MEMORY);
        }
    }

    /** As {@link #read(Path, long)}, for a stream (the bundled sample). */
    static GrayImage read(InputStream stream, String name, long maxPixels) throws Cli.Failure {
        try (ImageInputStream in = new MemoryCacheImageInputStream(stream)) {
            return decode(in, name, maxPixels);
        } catch (IOException e) {
            throw new Cli.Failure(name + ": " + Cli.reason(e));
        }
    }

    private static GrayImage decode(ImageInputStream in, String name, long maxPixels)
            throws IOException, Cli.Failure {
        Iterator<ImageReader> readers = ImageIO.getImageReaders(in);
        if (!readers.hasNext()) {
            throw new Cli.Failure(name + ": not an image in a format this Java reads");
        }
        ImageReader reader = readers.next();
        try {
            reader.setInput(in, true, true);
            int width = reader.getWidth(0);
            int height = reader.getHeight(0);
            if ((long) width * height > maxPixels) {
                throw new Cli.Failure(name + ": " + width + " x " + height + " pixels exceed the limit of "
                        + maxPixels + " (--max-pixels)");
            }
            List<String> warnings = new ArrayList<>();
            reader.addIIOReadWarningListener((source, warning) -> warnings.add(warning));
            RowsDecoded rows = new RowsDecoded();
            reader.addIIOReadUpdateListener(rows);
            BufferedImage image = reader.read(0);
            if (!warnings.isEmpty()) {
                throw new Cli.Failure(name + ": damaged image data (" + warnings.get(0) + ")");
            }
            // A reader fills rows its data never reached with one value, silently.
            if (rows.count() < height) {
                throw new Cli.Failure(name + ": damaged image data (pixels for " + rows.count()
                        + " of " + height + " rows)");
            }
            // A reader maps indices past the file's palette to black, silently.
            if (image.getColorModel() instanceof IndexColorModel model) {
                int colours = paletteSize(reader, model);
                int past = indexPast(image.getRaster(), colours);
                if (past >= 0) {
                    throw new Cli.Failure(name + ": damaged image data (palette index " + past
                            + " beyond the palette's " + colours + " colours)");
                }
            }
            return GrayImage.of(image);
        } catch (IllegalArgumentException e) {
            throw new Cli.Failure(name + ": " + e.getMessage());
        } catch (OutOfMemoryError e) {
            throw new Cli.Failure(name + ": " + NO_MEMORY);
        } catch (IOException | RuntimeException e) {
            // Readers report damaged data through any exception at all.
            if (causedBy(e, OutOfMemoryError.class)) {
                throw new Cli.Failure(name + ": " + NO_MEMORY);
            }
            throw new Cli.Failure(name + ": damaged image data (" + Cli.reason(e) + ")");
        } finally {
            reader.dispose();
        }
    }

    private static final String NO_MEMORY = "not enough memory to decode it (give Java more with -Xmx,"
            + " or lower --max-pixels)";

    private static boolean causedBy(Throwable e, Class<? extends Throwable> kind) {
        for (Throwable t = e; t != null; t = t.getCause() == t ? null : t.getCause()) {
            if (kind.isInstance(t)) {
                return true;
            }
        }
        return false;
    }

    /**
     * The colours of the palette the file holds, which readers pad to a
     * power of two in their colour model: the image's own palette in the
     * standard metadata, else the file's (a GIF's global one), else the model's.
     */
    private static int paletteSize(ImageReader reader, IndexColorModel model) throws IOException {
        for (IIOMetadata metadata : new IIOMetadata[] {reader.getImageMetadata(0),
                reader.getStreamMetadata()}) {
            if (metadata != null && metadata.isStandardMetadataFormatSupported()) {
                Node tree = metadata.getAsTree(IIOMetadataFormatImpl.standardMetadataFormatName);
                int entries = ((Element) tree).getElementsByTagName("PaletteEntry").getLength();
                if (entries > 0) {
                    return Math.min(entries, model.getMapSize());
                }
            }
        }
        return model.getMapSize();
    }

    /** The first sample of a palette image at or past `colours`, or -1. */
    private static int indexPast(Raster raster, int colours) {
        int[] row = new int[raster.getWidth()];
        for (int y = 0; y < raster.getHeight(); y++) {
            raster.getSamples(raster.getMinX(), raster.getMinY() + y, row.length, 1, 0, row);
            for (int index : row) {
                if (index >= colours) {
                    return index;
                }
            }
        }
        return -1;
    }

    /** The rows that a reader reports as decoded. */
    private static final class RowsDecoded implements IIOReadUpdateListener {
        private final BitSet rows = new BitSet();

        int count() {
            return rows.cardinality();
        }

        @Override
        public void imageUpdate(ImageReader source, BufferedImage image, int minX, int minY,
                int width, int height, int periodX, int periodY, int[] bands) {
            for (int k = 0; k < height; k++) {
                rows.set(minY + k * periodY);
            }
        }

        @Override
        public void passStarted(ImageReader source, BufferedImage image, int pass, int minPass,
                int maxPass, int minX, int minY, int periodX, int periodY, int[] bands) {}

        @Override
        public void passComplete(ImageReader source, BufferedImage image) {}

        @Override
        public void thumbnailPassStarted(ImageReader source, BufferedImage thumbnail, int pass,
                int minPass, int maxPass, int minX, int minY, int periodX, int periodY,
                int[] bands) {}

        @Override
        public void thumbnailUpdate(ImageReader source, BufferedImage thumbnail, int minX,
                int minY, int width, int height, int periodX, int periodY, int[] bands) {}

        @Override
        public void thumbnailPassComplete(ImageReader source, BufferedImage thumbnail) {}
    }

    /** An image to write, and where. */
    record Output(BufferedImage image, Path file) {}

    /**
     * Writes every output, in the format its name asks for ({@link #format}),
     * or none: each output's folder and kind
     * are checked first; each image is written to a new temporary file of an
     * unpredictable name in its target's folder (created exclusively, never
     * through a link), forced to disk, and only when all are written are they
     * renamed over their targets, so that a target holds either its old
     * content or the whole new image. An output that is a symbolic link is
     * written at the link's target; a device or FIFO (such as /dev/null) is
     * written straight through, without a temporary file; a directory is
     * refused.
     */
    static void writeImages(List<Output> outputs) throws Cli.Failure {
        List<Path> targets = new ArrayList<>();
        for (Output output : outputs) {
            targets.add(target(output.file()));
        }
        List<Path> temporaries = new ArrayList<>();
        try {
            for (int i = 0; i < outputs.size(); i++) {
                Path target = targets.get(i);
                Path file = outputs.get(i).file();
                if (Files.exists(target) && !Files.isRegularFile(target)) {
                    temporaries.add(null);
                    try (OutputStream out = Files.newOutputStream(target, StandardOpenOption.WRITE)) {
                        encode(outputs.get(i).image(), format(file), out, file);
                    } catch (IOException e) {
                        throw new Cli.Failure(file + ": cannot be written (" + Cli.reason(e) + ")");
                    }
                } else {
                    removeStaleTemporaries(target.getParent());
                    temporaries.add(writeTemporary(outputs.get(i).image(), target, file));
                }
            }
            for (int i = 0; i < outputs.size(); i++) {
                if (temporaries.get(i) != null) {
                    moveIntoPlace(temporaries.get(i), targets.get(i), outputs.get(i).file());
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
    static void writeText(String text, Path file) throws Cli.Failure {
        writeBytes(text.getBytes(StandardCharsets.UTF_8), file);
    }

    /** Writes bytes to a file, whole or not at all, like the images. */
    static void writeBytes(byte[] bytes, Path file) throws Cli.Failure {
        Path target = target(file);
        Path temporary = writeTemporary(out -> out.write(bytes), target, file);
        try {
            moveIntoPlace(temporary, target, file);
        } finally {
            deleteQuietly(temporary);
        }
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
    private interface Content {
        void writeTo(OutputStream out) throws IOException, Cli.Failure;
    }

    private static Path writeTemporary(BufferedImage image, Path target, Path file) throws Cli.Failure {
        Format format = format(file);
        return writeTemporary(out -> encode(image, format, out, file), target, file);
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

    /** The formats an output can have, by its name's extension. */
    enum Format {
        PNG("png"), TIFF("tiff"), BMP("bmp"), GIF("gif");

        final String imageIoName;

        Format(String imageIoName) {
            this.imageIoName = imageIoName;
        }
    }

    /**
     * The format that an output's extension asks for: .png, .tif or .tiff,
     * .bmp, .gif, in any case; a name without an extension (a device such as
     * /dev/null) is PNG. JPEG is refused: lossy compression would blur a
     * two-level image into many levels.
     */
    static Format format(Path file) throws Cli.Failure {
        Path last = file.getFileName();
        String name = last == null ? "" : last.toString();
        int dot = name.lastIndexOf('.');
        if (dot <= 0) {
            return Format.PNG;
        }
        String extension = name.substring(dot + 1).toLowerCase(Locale.ROOT);
        return switch (extension) {
            case "png" -> Format.PNG;
            case "tif", "tiff" -> Format.TIFF;
            case "bmp" -> Format.BMP;
            case "gif" -> Format.GIF;
            case "jpg", "jpeg", "jpe", "jfif" -> throw new Cli.Failure(file + ": JPEG is lossy and would"
                    + " blur the two levels; name a .png, .tif, .bmp or .gif file");
            default -> throw new Cli.Failure(file + ": unknown image extension ." + extension
                    + "; name a .png, .tif, .bmp or .gif file");
        };
    }

    /** Encodes an image; two-level PNGs by our own writer, the rest by ImageIO. */
    static void encode(BufferedImage image, Format format, OutputStream out, Path file)
            throws IOException, Cli.Failure {
        if (format == Format.PNG && BinaryPng.fits(image)) {
            BinaryPng.write(image, out);
            return;
        }
        Iterator<ImageWriter> writers = ImageIO.getImageWritersByFormatName(format.imageIoName);
        ImageWriter writer = null;
        while (writers.hasNext() && writer == null) {
            ImageWriter candidate = writers.next();
            if (candidate.getOriginatingProvider().canEncodeImage(image)) {
                writer = candidate;
            }
        }
        if (writer == null) {
            throw new Cli.Failure(file + ": this Java cannot write such an image as "
                    + format.imageIoName.toUpperCase(Locale.ROOT));
        }
        // Buffered in memory: ImageIO's default cache is a file in java.io.tmpdir.
        try (ImageOutputStream stream = new MemoryCacheImageOutputStream(out)) {
            writer.setOutput(stream);
            writer.write(image);
        } finally {
            writer.dispose();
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
    private static final Set<Path> CLEANED = ConcurrentHashMap.newKeySet();
    private static volatile Set<Object> inputs = Set.of();

    /** The inputs of this run, by their {@link #fileKey}s, which stale-file removal never touches. */
    static void protectInputs(Set<Object> keys) {
        inputs = Set.copyOf(keys);
    }

    /**
     * Removes, once per folder and run, the temporary files that killed runs
     * left: those of this tool's name pattern, regular files, no input of this
     * run, and whose writer is gone: a process of this machine that no longer
     * runs (or whose number a later process took), or, for another machine's
     * file, one untouched for ten minutes before this run began (a live
     * writer touches its file all the time).
     */
    private static void removeStaleTemporaries(Path dir) {
        if (!CLEANED.add(dir)) {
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

    /** What to choose: a level in start..end, objects bright (above it) or dark (at or below). */
    record Choice(int start, int end, boolean dark) {}

    /** A chosen level, and the same in the image's own units (see GrayImage#value). */
    record Level(int bin, int value, int min, int max, boolean binned) {
        static Level of(GrayImage image, int bin) {
            return new Level(bin, image.value(bin), image.minValue(), image.maxValue(), image.binned());
        }

        /** "threshold N", and for binned images "threshold V (bin N of MIN..MAX)". */
        String describe() {
            return "threshold " + value + (binned ? " (bin " + bin + " of " + min + ".." + max + ")" : "");
        }
    }

    /** The image's co-occurrence matrix; counts beyond an int's range are the input's failure. */
    static int[][] matrix(GrayImage image, String name) throws Cli.Failure {
        try {
            return image.cooccurrence();
        } catch (IllegalArgumentException e) {
            throw new Cli.Failure(name + ": " + e.getMessage());
        }
    }

    /**
     * The level of a matrix, over the choice's range: with the scan's
     * progress text on standard output when {@code progress}, else quietly.
     */
    static int level(int[][] matrix, Choice choice, boolean progress) throws Cli.Failure {
        return progress ? ProgressText.pellWick(matrix, choice.start(), choice.end())
                : EntropyThreshold.select(matrix, choice.start(), choice.end());
    }

    /**
     * The work of a batch's input: reads it, selects its level quietly, and
     * writes the two-level result to {@code output} (and, unless null, the
     * scores' plot to {@code plot}). Returns the level.
     */
    static Level thresholdFile(Path input, long maxPixels, Choice choice, Path output, Path plot)
            throws Cli.Failure {
        GrayImage image = read(input, maxPixels);
        int[][] matrix = matrix(image, input.toString());
        int bin = level(matrix, choice, false);
        Level level = Level.of(image, bin);
        if (plot != null) {
            ScorePlot.write(ScorePlot.Data.of(input.toString(), image, matrix, level), plot);
        }
        writeImages(List.of(new Output(image.twoLevel(bin, choice.dark()), output)));
        return level;
    }

    /** The image and its result side by side, as 8-bit gray. */
    static BufferedImage beside(GrayImage image, BufferedImage result) {
        int width = image.width();
        int height = image.height();
        BufferedImage out = new BufferedImage(2 * width + 8, height, BufferedImage.TYPE_BYTE_GRAY);
        WritableRaster raster = out.getRaster();
        GrayImage other = GrayImage.of(result);
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                raster.setSample(x, y, 0, image.level(x, y));
                raster.setSample(width + 8 + x, y, 0, other.level(x, y));
            }
            for (int x = width; x < width + 8; x++) {
                raster.setSample(x, y, 0, 128);
            }
        }
        return out;
    }
}
