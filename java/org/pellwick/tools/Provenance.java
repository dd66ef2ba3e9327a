package org.pellwick.tools;

import java.awt.image.BufferedImage;
import java.io.BufferedInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.channels.FileChannel;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.CharsetDecoder;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import javax.imageio.ImageTypeSpecifier;
import javax.imageio.ImageWriteParam;
import javax.imageio.ImageWriter;
import javax.imageio.metadata.IIOMetadata;
import javax.imageio.metadata.IIOMetadataNode;
import javax.imageio.plugins.tiff.BaselineTIFFTagSet;
import javax.imageio.plugins.tiff.TIFFDirectory;
import javax.imageio.plugins.tiff.TIFFField;
import javax.imageio.plugins.tiff.TIFFTag;
import org.pellwick.EntropyThreshold;

/**
 * The mark this tool leaves in what it writes (PNG's tEXt Software, TIFF's
 * Software tag 305, a comment at the top of an SVG), and the rule that rests
 * on it: an existing file is replaced only when it bears the mark, or when
 * the user says --force. BMP and GIF carry no mark, so an existing one is
 * replaced only with --force. An empty file holds nothing to lose.
 */
final class Provenance {
    private Provenance() {}

    /** The Software text of every file this tool writes. */
    static final String SOFTWARE = "pellwick " + version();

    private static final String MARK = "pellwick";
    static final String SVG_COMMENT = "<!-- Software: " + SOFTWARE.replace("--", "- -") + " -->";

    static String version() {
        String version = EntropyThreshold.class.getPackage().getImplementationVersion();
        return version != null ? version : "(not run from its jar)";
    }

    /**
     * Refuses to replace `target` (a regular file, links resolved) unless
     * it is empty, this tool wrote it, or `force`.
     */
    static void checkReplaceable(Path target, Path file, boolean force) throws Cli.Failure {
        if (force || !Files.isRegularFile(target, LinkOption.NOFOLLOW_LINKS)) {
            return;
        }
        try {
            if (Files.size(target) == 0 || writtenHere(target)) {
                return;
            }
        } catch (IOException e) {
            throw new Cli.Failure(file + ": cannot be read to check who wrote it (" + Cli.reason(e) + ")");
        }
        throw new Cli.Failure(file + ": exists and this tool did not write it; refusing to replace it"
                + " (--force replaces it; for many inputs, --out-dir DIR)");
    }

    /**
     * The metadata an image is written with: the mark and the resolution
     * (unless null) in PNG and TIFF; the writer's defaults otherwise.
     */
    static IIOMetadata metadata(ImageWriter writer, BufferedImage image, ImageWriteParam param,
            OutputFormats.Format format, Resolution resolution) throws IOException {
        ImageTypeSpecifier type = ImageTypeSpecifier.createFromRenderedImage(image);
        IIOMetadata metadata = writer.getDefaultImageMetadata(type, param);
        if (format == OutputFormats.Format.TIFF) {
            TIFFDirectory dir = TIFFDirectory.createFromMetadata(metadata);
            BaselineTIFFTagSet tags = BaselineTIFFTagSet.getInstance();
            dir.addTIFFField(new TIFFField(tags.getTag(BaselineTIFFTagSet.TAG_SOFTWARE), TIFFTag.TIFF_ASCII, 1,
                    new String[] {SOFTWARE}));
            if (resolution != null) {
                dir.addTIFFField(new TIFFField(tags.getTag(BaselineTIFFTagSet.TAG_X_RESOLUTION),
                        TIFFTag.TIFF_RATIONAL, 1, new long[][] {rational(resolution.x())}));
                dir.addTIFFField(new TIFFField(tags.getTag(BaselineTIFFTagSet.TAG_Y_RESOLUTION),
                        TIFFTag.TIFF_RATIONAL, 1, new long[][] {rational(resolution.y())}));
                dir.addTIFFField(new TIFFField(tags.getTag(BaselineTIFFTagSet.TAG_RESOLUTION_UNIT),
                        BaselineTIFFTagSet.RESOLUTION_UNIT_INCH));
            }
            return dir.getAsMetadata();
        }
        if (format == OutputFormats.Format.PNG && metadata != null) {
            // PNG's own tree: the standard one turns a pixel size into pHYs the wrong way up.
            String png = "javax_imageio_png_1.0";
            IIOMetadataNode root = new IIOMetadataNode(png);
            if (resolution != null) {
                IIOMetadataNode phys = new IIOMetadataNode("pHYs");
                phys.setAttribute("pixelsPerUnitXAxis", Long.toString(resolution.xPerMetre()));
                phys.setAttribute("pixelsPerUnitYAxis", Long.toString(resolution.yPerMetre()));
                phys.setAttribute("unitSpecifier", "meter");
                root.appendChild(phys);
            }
            IIOMetadataNode text = new IIOMetadataNode("tEXt");
            IIOMetadataNode entry = new IIOMetadataNode("tEXtEntry");
            entry.setAttribute("keyword", "Software");
            entry.setAttribute("value", SOFTWARE);
            text.appendChild(entry);
            root.appendChild(text);
            metadata.mergeTree(png, root);
        }
        return metadata;
    }

    /** Pixels per inch as a TIFF rational, to a thousandth. */
    private static long[] rational(double perInch) {
        return new long[] {Math.max(1, Math.round(perInch * 1000)), 1000};
    }

    /**
     * Refuses a --results file that exists and is an image (a glob's first
     * name taken as the option's value): rows appended to it would spoil it.
     */
    static void checkResultsFile(Path file) throws Cli.Failure {
        if (!Files.isRegularFile(file)) {
            return;
        }
        try (FileChannel in = FileChannel.open(file, StandardOpenOption.READ)) {
            ByteBuffer head = read(in, 0, 8);
            if (head.remaining() >= 4 && isImage(head)) {
                throw new Cli.Failure(file + ": is an image, not a results file; --results needs a file of its own");
            }
        } catch (IOException e) {
            throw new Cli.Failure(file + ": cannot be read (" + Cli.reason(e) + ")");
        }
    }

    /**
     * Whether a file holds this tool's results rows and nothing else (rows
     * of any version, blank lines, and at the end a line without its line
     * end that a killed run cut short), or nothing at all: a results file
     * that --merge may replace. Results files carry no mark but their rows.
     */
    static boolean resultsRows(Path file) throws IOException {
        CharsetDecoder utf8 = StandardCharsets.UTF_8.newDecoder()
                .onMalformedInput(CodingErrorAction.REPORT)
                .onUnmappableCharacter(CodingErrorAction.REPORT);
        boolean rows = false;
        try (InputStream in = new BufferedInputStream(Files.newInputStream(file), 1 << 16)) {
            ByteArrayOutputStream line = new ByteArrayOutputStream();
            for (int c = in.read(); c >= 0; c = in.read()) {
                if (c != '\n') {
                    if (line.size() == Batch.LONGEST_ROW) {
                        return false;
                    }
                    line.write(c);
                    continue;
                }
                String text;
                try {
                    text = utf8.decode(ByteBuffer.wrap(line.toByteArray())).toString();
                } catch (CharacterCodingException e) {
                    return false;
                }
                if (!text.isBlank()) {
                    if (Outcome.parse(text) == null) {
                        return false;
                    }
                    rows = true;
                }
                line.reset();
            }
            return rows || line.size() == 0;
        }
    }

    /** Whether bytes begin as PNG, JPEG, GIF, BMP or TIFF do. */
    private static boolean isImage(ByteBuffer head) {
        int b0 = head.get(0) & 0xFF;
        int b1 = head.get(1) & 0xFF;
        int b2 = head.get(2) & 0xFF;
        int b3 = head.get(3) & 0xFF;
        return (b0 == 0x89 && b1 == 'P' && b2 == 'N' && b3 == 'G') || (b0 == 0xFF && b1 == 0xD8 && b2 == 0xFF)
                || (b0 == 'G' && b1 == 'I' && b2 == 'F' && b3 == '8') || (b0 == 'B' && b1 == 'M')
                || (b0 == 'I' && b1 == 'I' && b2 == 42 && b3 == 0) || (b0 == 'M' && b1 == 'M' && b2 == 0 && b3 == 42);
    }

    /** Whether a file bears this tool's mark. */
    static boolean writtenHere(Path file) throws IOException {
        try (FileChannel in = FileChannel.open(file, StandardOpenOption.READ)) {
            ByteBuffer head = read(in, 0, 1024);
            if (head.remaining() >= 8 && head.getLong(0) == 0x89504E470D0A1A0AL) {
                return png(in);
            }
            if (head.remaining() >= 8 && (head.getShort(0) == 0x4949 || head.getShort(0) == 0x4D4D)) {
                return tiff(in, head.getShort(0) == 0x4949 ? ByteOrder.LITTLE_ENDIAN : ByteOrder.BIG_ENDIAN);
            }
            String text = StandardCharsets.ISO_8859_1.decode(head).toString();
            return text.startsWith("<?xml") && text.contains("<!-- Software: " + MARK);
        }
    }

    /** A PNG's tEXt Software, among the chunks before its image data. */
    private static boolean png(FileChannel in) throws IOException {
        long at = 8;
        for (int chunks = 0; chunks < 1000; chunks++) {
            ByteBuffer head = read(in, at, 8);
            if (head.remaining() < 8) {
                return false;
            }
            long length = head.getInt(0) & 0xFFFFFFFFL;
            String type = new String(new byte[] {head.get(4), head.get(5), head.get(6), head.get(7)},
                    StandardCharsets.ISO_8859_1);
            if (type.equals("IDAT") || type.equals("IEND")) {
                return false;
            }
            if (type.equals("tEXt") && length <= 1024) {
                String text = StandardCharsets.ISO_8859_1.decode(read(in, at + 8, (int) length)).toString();
                if (text.startsWith("Software\0" + MARK)) {
                    return true;
                }
            }
            at += 12 + length;
        }
        return false;
    }

    /** A TIFF's tag 305 (Software) in its first directory. */
    private static boolean tiff(FileChannel in, ByteOrder order) throws IOException {
        ByteBuffer header = read(in, 0, 8).order(order);
        if (header.remaining() < 8 || header.getShort(2) != 42) {
            return false;
        }
        long ifd = header.getInt(4) & 0xFFFFFFFFL;
        ByteBuffer count = read(in, ifd, 2).order(order);
        if (count.remaining() < 2) {
            return false;
        }
        int entries = count.getShort(0) & 0xFFFF;
        ByteBuffer table = read(in, ifd + 2, 12 * entries).order(order);
        for (int i = 0; i + 12 <= table.remaining(); i += 12) {
            if ((table.getShort(i) & 0xFFFF) == 305 && table.getShort(i + 2) == 2) {
                long n = table.getInt(i + 4) & 0xFFFFFFFFL;
                ByteBuffer text = n <= 4 ? table.duplicate().position(i + 8).limit(i + 8 + (int) n)
                        : read(in, table.getInt(i + 8) & 0xFFFFFFFFL, (int) Math.min(n, 256));
                return StandardCharsets.ISO_8859_1.decode(text).toString().startsWith(MARK);
            }
        }
        return false;
    }

    /** Up to `length` bytes at `at`, fewer at the file's end; ready to read. */
    private static ByteBuffer read(FileChannel in, long at, int length) throws IOException {
        ByteBuffer buffer = ByteBuffer.allocate(Math.max(0, length));
        while (buffer.hasRemaining()) {
            int n = in.read(buffer, at + buffer.position());
            if (n < 0) {
                break;
            }
        }
        return buffer.flip();
    }
}
