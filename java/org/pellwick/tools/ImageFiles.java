package org.pellwick.tools;

import java.awt.image.BufferedImage;
import java.awt.image.IndexColorModel;
import java.awt.image.Raster;
import java.awt.image.WritableRaster;
import java.io.BufferedOutputStream;
import java.io.ByteArrayInputStream;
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
import javax.imageio.IIOImage;
import javax.imageio.ImageIO;
import javax.imageio.ImageWriteParam;
import javax.imageio.ImageReadParam;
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
import org.pellwick.GrayRule;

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

    /** A decoded file: its pages, or (a plain PNG) its levels already; and its resolution, or null. */
    record Decoded(List<BufferedImage> pages, GrayImage plain, Resolution resolution) {
        int pageCount() {
            return plain != null ? 1 : pages.size();
        }
    }

    /** Reads an image file's gray levels (its first page, by the default rules), as {@link #load} does. */
    static GrayImage read(Path file, long maxPixels) throws Cli.Failure {
        Decoded d = load(file, maxPixels, GrayRule.BT601);
        return d.plain() != null ? d.plain() : GrayImage.of(d.pages().get(0));
    }

    /**
     * Reads an image file, every page of a TIFF; refuses more than maxPixels
     * pixels, over all pages, before decoding them. A plain PNG's colours
     * become gray by `rule` as it is read.
     */
    static Decoded load(Path file, long maxPixels, GrayRule rule) throws Cli.Failure {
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
        try {
            return load(() -> Files.newInputStream(file), file.toString(), maxPixels, rule,
                    () -> new FileImageInputStream(new RandomAccessFile(file.toFile(), "r")));
        } catch (IOException e) {
            throw new Cli.Failure(file + ": " + Cli.reason(e));
        }
    }

    /** A way to open a file's bytes, again and again. */
    private interface Source<T> {
        T open() throws IOException;
    }

    /**
     * The one route of every input, a file or standard input: the plain PNG
     * reader, else (a PNG checked whole first) ImageIO.
     */
    private static Decoded load(Source<InputStream> bytes, String name, long maxPixels, GrayRule rule,
            Source<ImageInputStream> imageIo) throws IOException, Cli.Failure {
        try (InputStream in = bytes.open()) {
            Decoded plain = PlainPng.decode(in, maxPixels, rule);
            if (plain != null) {
                return plain;
            }
        } catch (PlainPng.Damaged e) {
            throw new Cli.Failure(name + ": damaged image data (" + e.getMessage() + ")");
        } catch (OutOfMemoryError e) {
            throw new Cli.Failure(name + ": " + NO_MEMORY);
        }
        try (InputStream in = bytes.open()) {
            PlainPng.verify(in, maxPixels);
        } catch (PlainPng.Damaged e) {
            throw new Cli.Failure(name + ": damaged image data (" + e.getMessage() + ")");
        }
        try (ImageInputStream in = imageIo.open()) {
            return decode(in, name, maxPixels);
        }
    }

    /** As {@link #load(Path, long, GrayRule)}, for a stream (standard input). */
    static Decoded load(InputStream stream, String name, long maxPixels, GrayRule rule) throws Cli.Failure {
        try {
            // Read whole, so that it takes the route a file takes: same file, same answer.
            byte[] bytes = stream.readAllBytes();
            return load(() -> new ByteArrayInputStream(bytes), name, maxPixels, rule,
                    () -> new MemoryCacheImageInputStream(new ByteArrayInputStream(bytes)));
        } catch (OutOfMemoryError e) {
            throw new Cli.Failure(name + ": " + NO_MEMORY);
        } catch (IOException e) {
            throw new Cli.Failure(name + ": " + Cli.reason(e));
        }
    }

    private static Decoded decode(ImageInputStream in, String name, long maxPixels)
            throws IOException, Cli.Failure {
        Iterator<ImageReader> readers = ImageIO.getImageReaders(in);
        if (!readers.hasNext()) {
            throw new Cli.Failure(name + ": not an image in a format this Java reads");
        }
        ImageReader reader = readers.next();
        try {
            reader.setInput(in, false, true);
            // Pages are TIFF's; other formats' further images (a GIF's frames) are not pages of a scan.
            boolean tiff = reader.getFormatName().equalsIgnoreCase("tif")
                    || reader.getFormatName().equalsIgnoreCase("tiff");
            int count = tiff ? reader.getNumImages(true) : 1;
            long pixels = 0;
            for (int page = 0; page < count; page++) {
                pixels += (long) reader.getWidth(page) * reader.getHeight(page);
                if (pixels > maxPixels) {
                    throw new Cli.Failure(name + ": " + (count > 1 ? pixels + " pixels in " + (page + 1)
                            + " pages" : reader.getWidth(0) + " x " + reader.getHeight(0) + " pixels")
                            + " exceed the limit of " + maxPixels + " (--max-pixels)");
                }
            }
            List<String> warnings = new ArrayList<>();
            reader.addIIOReadWarningListener((source, warning) -> warnings.add(warning));
            List<BufferedImage> pages = new ArrayList<>();
            for (int page = 0; page < count; page++) {
                String where = count > 1 ? " in page " + (page + 1) : "";
                if (tiff) {
                    String bad = TiffGeometry.check(reader.getImageMetadata(page), in.length());
                    if (bad != null) {
                        throw new Cli.Failure(name + ": damaged image data" + where + " (" + bad + ")");
                    }
                }
                if (reader.getFormatName().equalsIgnoreCase("gif")) {
                    checkGifIndices(reader, page, name);
                }
                RowsDecoded rows = new RowsDecoded();
                reader.addIIOReadUpdateListener(rows);
                BufferedImage image = reader.read(page);
                reader.removeIIOReadUpdateListener(rows);
                if (!warnings.isEmpty()) {
                    throw new Cli.Failure(name + ": damaged image data" + where + " (" + warnings.get(0) + ")");
                }
                // A reader fills rows its data never reached with one value, silently.
                if (rows.count() < image.getHeight()) {
                    throw new Cli.Failure(name + ": damaged image data" + where + " (pixels for " + rows.count()
                            + " of " + image.getHeight() + " rows)");
                }
                // A reader maps indices past the file's palette to black, silently.
                if (image.getColorModel() instanceof IndexColorModel model) {
                    int colours = paletteSize(reader, page, model);
                    int past = indexPast(image.getRaster(), colours);
                    if (past >= 0) {
                        throw new Cli.Failure(name + ": damaged image data" + where + " (palette index " + past
                                + " beyond the palette's " + colours + " colours)");
                    }
                }
                pages.add(image);
            }
            return new Decoded(List.copyOf(pages), null, Resolution.of(reader.getImageMetadata(0)));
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
    private static int paletteSize(ImageReader reader, int page, IndexColorModel model) throws IOException {
        int modelSize = model == null ? 256 : model.getMapSize();
        for (IIOMetadata metadata : new IIOMetadata[] {reader.getImageMetadata(page),
                reader.getStreamMetadata()}) {
            if (metadata != null && metadata.isStandardMetadataFormatSupported()) {
                Node tree = metadata.getAsTree(IIOMetadataFormatImpl.standardMetadataFormatName);
                int entries = ((Element) tree).getElementsByTagName("PaletteEntry").getLength();
                if (entries > 0) {
                    return Math.min(entries, modelSize);
                }
            }
        }
        return modelSize;
    }

    /**
     * Refuses a GIF whose indices pass its colour table. Read as it is, a
     * small table gives a raster of fewer bits, which drops an index's high
     * bits before any check could see them; so the indices are read into
     * bytes first.
     */
    private static void checkGifIndices(ImageReader reader, int page, String name) throws IOException, Cli.Failure {
        byte[] gray = new byte[256];
        BufferedImage wide = new BufferedImage(reader.getWidth(page), reader.getHeight(page),
                BufferedImage.TYPE_BYTE_INDEXED, new IndexColorModel(8, 256, gray, gray, gray));
        ImageReadParam param = reader.getDefaultReadParam();
        param.setDestination(wide);
        reader.read(page, param);
        IndexColorModel model = reader.getRawImageType(page).getColorModel() instanceof IndexColorModel m ? m
                : null;
        int colours = paletteSize(reader, page, model);
        int past = indexPast(wide.getRaster(), colours);
        if (past >= 0) {
            throw new Cli.Failure(name + ": damaged image data (palette index " + past
                    + " beyond the palette's " + colours + " colours)");
        }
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

    /** An image to write (its pages: several for a TIFF only), where, and at what resolution (or null). */
    record Output(List<BufferedImage> pages, Path file, Resolution resolution) {
        Output(BufferedImage image, Path file) {
            this(List.of(image), file, null);
        }
    }

    /** A file to write: where, and what goes into it. */
    record Pending(Path file, Content content) {
        /** An image output, in the format its name asks for ({@link #format}). */
        static Pending of(Output output) {
            return new Pending(output.file(), out -> encode(output, out));
        }

        static Pending of(byte[] bytes, Path file) {
            return new Pending(file, out -> out.write(bytes));
        }
    }

    /** What runs once every file is written and before any is in place: writing standard output. */
    interface BeforeCommit {
        void run() throws Cli.Failure;
    }

    /** As {@link #writeAll(List, boolean, BeforeCommit)}, for images. */
    static void writeImages(List<Output> outputs, boolean force) throws Cli.Failure {
        List<Pending> files = new ArrayList<>();
        for (Output output : outputs) {
            format(output.file(), output.pages().size());
            files.add(Pending.of(output));
        }
        writeAll(files, force, null);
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
    static void writeAll(List<Pending> files, boolean force, BeforeCommit beforeCommit) throws Cli.Failure {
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
    static void writeText(String text, Path file) throws Cli.Failure {
        writeBytes(text.getBytes(StandardCharsets.UTF_8), file, true);
    }

    /** Writes bytes to a file, whole or not at all, like the images. */
    static void writeBytes(byte[] bytes, Path file, boolean force) throws Cli.Failure {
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
    static Format format(Path file, int pages) throws Cli.Failure {
        Format format = format(file);
        if (pages > 1 && format != Format.TIFF) {
            throw new Cli.Failure(file + ": the input has " + pages + " pages, which only a TIFF holds;"
                    + " name a .tif file");
        }
        return format;
    }

    /** The format of an output's name; see {@link #format(Path, int)}. */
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

    /** Encodes an output, in the format its name asks for. */
    static void encode(Output output, OutputStream out) throws IOException, Cli.Failure {
        encode(output.pages(), format(output.file(), output.pages().size()), out, output.file(), output.resolution());
    }

    /**
     * Encodes an image's pages (one, but for TIFF), marked as this tool's
     * ({@link Provenance}) and with the resolution unless null; two-level
     * PNGs by our own writer, the rest by ImageIO.
     */
    static void encode(List<BufferedImage> pages, Format format, OutputStream out, Path file,
            Resolution resolution) throws IOException, Cli.Failure {
        BufferedImage first = pages.get(0);
        if (format == Format.PNG && pages.size() == 1 && BinaryPng.fits(first)) {
            BinaryPng.write(first, out, resolution);
            return;
        }
        Iterator<ImageWriter> writers = ImageIO.getImageWritersByFormatName(format.imageIoName);
        ImageWriter writer = null;
        while (writers.hasNext() && writer == null) {
            ImageWriter candidate = writers.next();
            if (candidate.getOriginatingProvider().canEncodeImage(first)) {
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
            ImageWriteParam param = writer.getDefaultWriteParam();
            if (pages.size() == 1) {
                writer.write(null, new IIOImage(first, null, Provenance.metadata(writer, first, param, format,
                        resolution)), param);
            } else {
                writer.prepareWriteSequence(null);
                for (BufferedImage page : pages) {
                    writer.writeToSequence(new IIOImage(page, null, Provenance.metadata(writer, page, param, format,
                            resolution)), param);
                }
                writer.endWriteSequence();
            }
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

    /** The image and its mask (objects white, whatever values the mask holds) side by side, as 8-bit gray. */
    static BufferedImage beside(GrayImage image, BufferedImage result) {
        int width = image.width();
        int height = image.height();
        BufferedImage out = new BufferedImage(2 * width + 8, height, BufferedImage.TYPE_BYTE_GRAY);
        WritableRaster raster = out.getRaster();
        GrayImage other = GrayImage.of(result);
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                raster.setSample(x, y, 0, image.level(x, y));
                raster.setSample(width + 8 + x, y, 0, other.level(x, y) > 0 ? 255 : 0);
            }
            for (int x = width; x < width + 8; x++) {
                raster.setSample(x, y, 0, 128);
            }
        }
        return out;
    }
}
