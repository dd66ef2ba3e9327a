package org.pellwick.tools;

import java.awt.image.BufferedImage;
import java.awt.image.DataBufferByte;
import java.awt.image.IndexColorModel;
import java.awt.image.MultiPixelPackedSampleModel;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.util.zip.CRC32;
import java.util.zip.Deflater;

/**
 * PNG for two-level images: 1-bit gray, rows unfiltered (filters do not pay
 * on one bit a pixel), deflated straight from the image's packed rows. A
 * fraction of the time of the general writer, which tries every filter on
 * every row.
 */
final class BinaryPng {
    private BinaryPng() {}

    private static final byte[] SIGNATURE = {(byte) 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    private static final int CHUNK = 1 << 16;

    /** Whether {@code image} is one this writer takes: packed bits, 0 black and 1 white. */
    static boolean fits(BufferedImage image) {
        if (image.getType() != BufferedImage.TYPE_BYTE_BINARY
                || !(image.getColorModel() instanceof IndexColorModel palette)
                || palette.getMapSize() != 2 || image.getRaster().getParent() != null
                || image.getRaster().getMinX() != 0 || image.getRaster().getMinY() != 0) {
            return false;
        }
        return palette.getRGB(0) == 0xFF000000 && palette.getRGB(1) == 0xFFFFFFFF
                && ((MultiPixelPackedSampleModel) image.getSampleModel()).getPixelBitStride() == 1;
    }

    /**
     * Writes {@code image}, which {@link #fits} this writer, with this tool's
     * Software text and, unless null, the resolution.
     */
    static void write(BufferedImage image, OutputStream out, Resolution resolution) throws IOException {
        int width = image.getWidth();
        int height = image.getHeight();
        MultiPixelPackedSampleModel model = (MultiPixelPackedSampleModel) image.getSampleModel();
        int stride = model.getScanlineStride();
        int rowBytes = (width + 7) / 8;
        byte[] bits = ((DataBufferByte) image.getRaster().getDataBuffer()).getData();
        int offset = model.getOffset(0, 0);

        out.write(SIGNATURE);
        byte[] header = new byte[13];
        putInt(header, 0, width);
        putInt(header, 4, height);
        header[8] = 1;  // bit depth; colour type 0 (gray), deflate, no filter choice, no interlace
        chunk(out, "IHDR", header, header.length);
        if (resolution != null) {
            byte[] phys = new byte[9];
            putInt(phys, 0, (int) Math.min(Integer.MAX_VALUE, resolution.xPerMetre()));
            putInt(phys, 4, (int) Math.min(Integer.MAX_VALUE, resolution.yPerMetre()));
            phys[8] = 1;  // per metre
            chunk(out, "pHYs", phys, phys.length);
        }
        byte[] software = ("Software\0" + Provenance.SOFTWARE).getBytes(StandardCharsets.ISO_8859_1);
        chunk(out, "tEXt", software, software.length);

        Deflater deflater = new Deflater(Deflater.DEFAULT_COMPRESSION);
        try {
            byte[] row = new byte[rowBytes + 1];  // filter type 0, then the row
            byte[] compressed = new byte[CHUNK];
            int filled = 0;
            for (int y = 0; y <= height; y++) {
                if (y < height) {
                    System.arraycopy(bits, offset + y * stride, row, 1, rowBytes);
                    // Bits past the width are not the image's: zero in the file.
                    if (width % 8 != 0) {
                        row[rowBytes] &= (byte) (0xFF00 >>> (width % 8));
                    }
                    deflater.setInput(row);
                } else {
                    deflater.finish();
                }
                while (y == height ? !deflater.finished() : !deflater.needsInput()) {
                    filled += deflater.deflate(compressed, filled, CHUNK - filled);
                    if (filled == CHUNK) {
                        chunk(out, "IDAT", compressed, filled);
                        filled = 0;
                    }
                }
            }
            if (filled > 0) {
                chunk(out, "IDAT", compressed, filled);
            }
        } finally {
            deflater.end();
        }
        chunk(out, "IEND", new byte[0], 0);
    }

    private static void chunk(OutputStream out, String type, byte[] data, int length) throws IOException {
        byte[] head = new byte[8];
        putInt(head, 0, length);
        byte[] name = type.getBytes(StandardCharsets.US_ASCII);
        System.arraycopy(name, 0, head, 4, 4);
        CRC32 crc = new CRC32();
        crc.update(name);
        crc.update(data, 0, length);
        byte[] tail = new byte[4];
        putInt(tail, 0, (int) crc.getValue());
        out.write(head);
        out.write(data, 0, length);
        out.write(tail);
    }

    private static void putInt(byte[] to, int at, int value) {
        to[at] = (byte) (value >>> 24);
        to[at + 1] = (byte) (value >>> 16);
        to[at + 2] = (byte) (value >>> 8);
        to[at + 3] = (byte) value;
    }
}
