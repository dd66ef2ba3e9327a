package org.pellwick.tools;

import java.io.BufferedInputStream;
import java.io.DataInputStream;
import java.io.EOFException;
import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.List;
import java.util.Set;
import java.util.zip.CRC32;
import java.util.zip.DataFormatException;
import java.util.zip.Inflater;
import org.pellwick.GrayImage;
import org.pellwick.GrayRule;
import org.pellwick.Options;
import org.pellwick.Samples;

/**
 * The PNGs that photographs and scans mostly are, read without ImageIO's
 * general reader: 8-bit gray, gray and alpha, RGB or RGBA, not interlaced,
 * with no chunk that could change their pixels. Each row is inflated,
 * unfiltered and turned into gray levels at once (by GrayImage's rule, the
 * levels of ImageIO's image of the file), without an image of the samples.
 * Anything else gives null, and the caller reads the file with ImageIO,
 * after {@link #verify} has checked what ImageIO does not. Damaged data (a
 * chunk whose CRC does not match, image data that ends early, runs past the
 * rows or fails its zlib checksum, a file cut short) is a {@link Damaged}
 * failure on either route, never handed on.
 */
final class PlainPng {
    private PlainPng() {}

    private static final byte[] SIGNATURE = {(byte) 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    private static final int GRAY = 0;
    private static final int RGB = 2;
    private static final int GRAY_ALPHA = 4;
    private static final int RGBA = 6;
    // Chunks that leave ImageIO's decoded samples as they are; any other
    // (a colour profile, transparency, significant bits, one unknown) sends
    // the file to ImageIO.
    private static final Set<String> HARMLESS = Set.of("tEXt", "zTXt", "iTXt", "tIME", "pHYs", "gAMA", "cHRM",
            "sRGB", "bKGD");
    private static final int PIECE = 1 << 16;

    /**
     * The levels of a plain PNG whose header is at the stream's start, or
     * null when the file is not one (the stream is then spent). Only the
     * signature is read before the stream is buffered, so that any other
     * file costs eight bytes.
     */
    static GrayImage read(InputStream stream, long maxPixels) throws IOException {
        ImageFiles.Decoded d = decode(stream, maxPixels, GrayRule.BT601);
        return d == null ? null : d.plain();
    }

    /** A PNG whose data is damaged: the reason. */
    static final class Damaged extends IOException {
        private static final long serialVersionUID = 1L;

        Damaged(String reason) {
            super(reason);
        }
    }

    /** As {@link #read}, colours made gray by `rule`, with the file's resolution (pHYs). */
    static ImageFiles.Decoded decode(InputStream stream, long maxPixels, GrayRule rule) throws IOException {
        if (!Arrays.equals(stream.readNBytes(SIGNATURE.length), SIGNATURE)) {
            return null;
        }
        Chunks in = new Chunks(new DataInputStream(new BufferedInputStream(stream, 1 << 16)));
        try {
            byte[] header = in.header();
            if (header == null) {
                return null;
            }
            ByteBuffer h = ByteBuffer.wrap(header);
            int width = h.getInt();
            int height = h.getInt();
            int depth = header[8] & 0xFF;
            int colour = header[9] & 0xFF;
            if (width <= 0 || height <= 0 || (long) width * height > Math.min(maxPixels, Integer.MAX_VALUE)
                    || depth != 8
                    || (colour != GRAY && colour != RGB && colour != GRAY_ALPHA && colour != RGBA)
                    || header[10] != 0 || header[11] != 0 || header[12] != 0) {
                return null;
            }
            int channels = colour == GRAY ? 1 : colour == GRAY_ALPHA ? 2 : colour == RGB ? 3 : 4;
            if ((long) width * channels + 1 > Integer.MAX_VALUE - 16) {
                return null;
            }
            return pixels(in, width, height, channels, rule);
        } catch (EOFException e) {
            throw new Damaged("the file ends early");
        } catch (DataFormatException e) {
            throw new Damaged("bad compressed image data: " + e.getMessage());
        }
    }

    /**
     * Checks a PNG as a whole, for the files ImageIO reads: every chunk's
     * CRC, and image data that inflates, checksum included, to exactly the
     * bytes its header's rows need. The stream begins at the signature. An
     * image above maxPixels is left for its size to be refused.
     */
    static void verify(InputStream stream, long maxPixels) throws IOException {
        if (!Arrays.equals(stream.readNBytes(SIGNATURE.length), SIGNATURE)) {
            return;
        }
        Chunks in = new Chunks(new DataInputStream(new BufferedInputStream(stream, 1 << 16)));
        Inflater inflater = new Inflater();
        try {
            byte[] header = in.header();
            if (header == null) {
                throw new Damaged("no IHDR chunk first");
            }
            ByteBuffer size = ByteBuffer.wrap(header);
            if ((size.getInt() & 0xFFFFFFFFL) * (size.getInt() & 0xFFFFFFFFL) > maxPixels) {
                return;  // refused for its size before any check of its data
            }
            long expected = rawSize(header);
            long inflated = 0;
            byte[] out = new byte[PIECE];
            byte[] piece = new byte[PIECE];
            boolean seenData = false;
            while (true) {
                String type = in.next();
                if (type.equals("IEND")) {
                    in.skipRest();
                    break;
                }
                if (!type.equals("IDAT")) {
                    in.skipRest();
                    continue;
                }
                seenData = true;
                for (int n = in.read(piece); n > 0; n = in.read(piece)) {
                    inflater.setInput(piece, 0, n);
                    while (!inflater.needsInput() && !inflater.finished()) {
                        inflated += inflater.inflate(out);
                        if (inflater.needsDictionary()) {
                            throw new Damaged("bad compressed image data");
                        }
                    }
                }
                in.endChunk();
            }
            if (!seenData || !inflater.finished()) {
                throw new Damaged("the image data ends early");
            }
            if (inflated != expected) {
                throw new Damaged(inflated + " bytes of image data where the header needs " + expected);
            }
        } catch (EOFException e) {
            throw new Damaged("the file ends early");
        } catch (DataFormatException e) {
            throw new Damaged("bad compressed image data: " + e.getMessage());
        } finally {
            inflater.end();
        }
    }

    /** The bytes of filtered rows that a header's image holds (Adam7's seven passes when interlaced). */
    private static long rawSize(byte[] header) throws Damaged {
        ByteBuffer h = ByteBuffer.wrap(header);
        long width = h.getInt() & 0xFFFFFFFFL;
        long height = h.getInt() & 0xFFFFFFFFL;
        int depth = header[8] & 0xFF;
        int colour = header[9] & 0xFF;
        int channels = switch (colour) {
            case 0, 3 -> 1;
            case 4 -> 2;
            case 2 -> 3;
            case 6 -> 4;
            default -> throw new Damaged("colour type " + colour + " is not PNG's");
        };
        long bits = (long) depth * channels;
        if (header[12] == 0) {
            return height * (1 + (width * bits + 7) / 8);
        }
        int[][] passes = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2},
            {0, 1, 1, 2}};
        long total = 0;
        for (int[] p : passes) {
            long w = width > p[0] ? (width - p[0] + p[2] - 1) / p[2] : 0;
            long rows = height > p[1] ? (height - p[1] + p[3] - 1) / p[3] : 0;
            total += w > 0 ? rows * (1 + (w * bits + 7) / 8) : 0;
        }
        return total;
    }

    /**
     * A PNG's chunks after its signature, each one's CRC checked as its
     * data is read: {@link #next} starts a chunk, {@link #read} gives its
     * data, {@link #endChunk} checks its CRC.
     */
    private static final class Chunks {
        private final DataInputStream in;
        private final CRC32 crc = new CRC32();
        private String type;
        private long left;

        Chunks(DataInputStream in) {
            this.in = in;
        }

        /** IHDR's 13 bytes, CRC checked; null when the first chunk is not an IHDR of 13. */
        byte[] header() throws IOException {
            if (!next().equals("IHDR") || left != 13) {
                return null;
            }
            byte[] header = new byte[13];
            read(header, 0, 13);
            endChunk();
            return header;
        }

        /** Ends the chunk read so far, if any, and starts the next; its type. */
        String next() throws IOException {
            long length = in.readInt() & 0xFFFFFFFFL;
            byte[] name = new byte[4];
            in.readFully(name);
            if (length > Integer.MAX_VALUE) {
                throw new Damaged("a chunk's length, " + length + ", is past PNG's limit");
            }
            crc.reset();
            crc.update(name);
            type = new String(name, StandardCharsets.ISO_8859_1);
            left = length;
            return type;
        }

        /** Up to `n` bytes of the chunk's data into `to` at `at`; -1 at its end. */
        int read(byte[] to, int at, int n) throws IOException {
            if (left == 0) {
                return -1;
            }
            int take = in.read(to, at, (int) Math.min(n, left));
            if (take < 0) {
                throw new EOFException();
            }
            crc.update(to, at, take);
            left -= take;
            return take;
        }

        int read(byte[] to) throws IOException {
            return read(to, 0, to.length);
        }

        /** Reads the rest of the chunk's data and checks its CRC. */
        void skipRest() throws IOException {
            byte[] sink = new byte[8192];
            while (read(sink) > 0) {
                // Read for the CRC.
            }
            endChunk();
        }

        /** Checks the CRC of a chunk whose data is all read. */
        void endChunk() throws IOException {
            long stored = in.readInt() & 0xFFFFFFFFL;
            if (stored != crc.getValue()) {
                throw new Damaged("the " + type + " chunk's CRC does not match its data");
            }
        }

        long left() {
            return left;
        }
    }

    /** Inflates and unfilters the rows into levels; null if a chunk or the data is not plain. */
    private static ImageFiles.Decoded pixels(Chunks in, int width, int height, int channels,
            GrayRule rule) throws IOException, DataFormatException {
        Resolution[] resolution = new Resolution[1];
        byte[] levels = new byte[Math.multiplyExact(width, height)];
        int stride = width * channels;
        byte[] previous = new byte[stride + 1];
        byte[] row = new byte[stride + 1];
        byte[] piece = new byte[PIECE];
        boolean[] inData = {false};  // the image data has begun
        Inflater inflater = new Inflater();
        try {
            for (int y = 0; y < height; y++) {
                int filled = 0;
                while (filled < row.length) {
                    int n = inflater.inflate(row, filled, row.length - filled);
                    filled += n;
                    if (n > 0) {
                        continue;
                    }
                    if (inflater.finished() || inflater.needsDictionary()) {
                        throw new Damaged("the image data ends before its last row");
                    }
                    if (!inflater.needsInput()) {
                        continue;  // input left (a zlib header read): inflate again before feeding more
                    }
                    int take = feed(in, piece, resolution, inData);
                    if (take < 0) {
                        return null;
                    }
                    inflater.setInput(piece, 0, take);
                }
                if (!unfilter(row, previous, channels)) {
                    return null;
                }
                gray(row, levels, y * width, channels, rule);
                byte[] swap = previous;
                previous = row;
                row = swap;
            }
            // The rest of the stream: no more rows, and its checksum, which
            // the inflater checks as it reaches the end.
            byte[] spare = new byte[64];
            while (!inflater.finished()) {
                if (inflater.inflate(spare) > 0) {
                    throw new Damaged("more image data than the header's rows");
                }
                if (!inflater.finished() && inflater.needsInput()) {
                    int take = feed(in, piece, resolution, inData);
                    if (take < 0) {
                        throw new Damaged("the image data ends without its checksum");
                    }
                    inflater.setInput(piece, 0, take);
                }
            }
            // The chunks after the image data, each one's CRC, up to IEND.
            in.skipRest();
            while (!in.next().equals("IEND")) {
                in.skipRest();
            }
            in.skipRest();
            return new ImageFiles.Decoded(List.of(), GrayImage.of(width, height, levels), resolution[0]);
        } finally {
            inflater.end();
        }
    }

    /**
     * The next bytes of image data, from the IDAT chunks, read into `piece`;
     * the chunks before the first IDAT are read past (a pHYs kept), and -1
     * for a chunk that makes the file not plain. Once the data has begun, any
     * other chunk means it ended early.
     */
    private static int feed(Chunks in, byte[] piece, Resolution[] resolution, boolean[] inData) throws IOException {
        while (true) {
            if (inData[0]) {
                int take = in.read(piece);
                if (take > 0) {
                    return take;
                }
                in.endChunk();
                if (!in.next().equals("IDAT")) {
                    throw new Damaged("the image data ends early");
                }
                continue;
            }
            String type = in.next();
            if (type.equals("IDAT")) {
                inData[0] = true;
                continue;
            }
            if (!HARMLESS.contains(type)) {
                return -1;
            }
            if (type.equals("pHYs") && in.left() == 9) {
                byte[] phys = new byte[9];
                in.read(phys, 0, 9);
                ByteBuffer b = ByteBuffer.wrap(phys);
                resolution[0] = Resolution.ofPixelsPerMetre(b.getInt() & 0xFFFFFFFFL, b.getInt() & 0xFFFFFFFFL,
                        phys[8] & 0xFF);
            }
            in.skipRest();
        }
    }

    /** Undoes a row's filter in place, the bytes after its filter type; false for an unknown filter. */
    static boolean unfilter(byte[] row, byte[] previous, int bpp) {
        int n = row.length;
        switch (row[0]) {
            case 0:
                return true;
            case 1:
                for (int i = 1 + bpp; i < n; i++) {
                    row[i] += row[i - bpp];
                }
                return true;
            case 2:
                for (int i = 1; i < n; i++) {
                    row[i] += previous[i];
                }
                return true;
            case 3:
                for (int i = 1; i < 1 + bpp; i++) {
                    row[i] += (byte) ((previous[i] & 0xFF) >>> 1);
                }
                for (int i = 1 + bpp; i < n; i++) {
                    row[i] += (byte) (((row[i - bpp] & 0xFF) + (previous[i] & 0xFF)) >>> 1);
                }
                return true;
            case 4:
                for (int i = 1; i < 1 + bpp; i++) {
                    row[i] += previous[i];  // Paeth with no left neighbour: the one above
                }
                for (int i = 1 + bpp; i < n; i++) {
                    int a = row[i - bpp] & 0xFF;
                    int b = previous[i] & 0xFF;
                    int c = previous[i - bpp] & 0xFF;
                    int pa = Math.abs(b - c);
                    int pb = Math.abs(a - c);
                    int pc = Math.abs(a + b - 2 * c);
                    row[i] += (byte) (pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
                }
                return true;
            default:
                return false;
        }
    }

    /** One unfiltered row's levels: gray samples as they are, colours by GrayImage's rule; alpha ignored. */
    private static void gray(byte[] row, byte[] levels, int at, int channels, GrayRule rule) {
        int n = row.length - 1;
        if (channels == 1) {
            System.arraycopy(row, 1, levels, at, n);
        } else if (channels == 2) {
            for (int i = 1; i <= n; i += 2) {
                levels[at++] = row[i];
            }
        } else {
            byte[] colour = Arrays.copyOfRange(row, 1, row.length);
            Samples.Type type = channels == 3 ? Samples.Type.RGB8 : Samples.Type.RGBA8;
            byte[] gray = Samples.of(type, colour, n / channels, 1).levels(Options.DEFAULTS.withGray(rule));
            System.arraycopy(gray, 0, levels, at, gray.length);
        }
    }
}
