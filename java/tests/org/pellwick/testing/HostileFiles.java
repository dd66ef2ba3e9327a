package org.pellwick.testing;

import java.awt.Transparency;
import java.awt.color.ColorSpace;
import java.awt.image.BufferedImage;
import java.awt.image.ComponentColorModel;
import java.awt.image.DataBuffer;
import java.awt.image.Raster;
import java.awt.image.WritableRaster;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import java.util.zip.CRC32;
import javax.imageio.IIOImage;
import javax.imageio.ImageIO;
import javax.imageio.ImageWriter;
import javax.imageio.stream.ImageOutputStream;

/** Small image files made to break an image tool: bombs, odd sample types, damage. */
public final class HostileFiles {
    private HostileFiles() {}

    public static BufferedImage noise(int width, int height, int type, long seed) {
        BufferedImage image = new BufferedImage(width, height, type);
        Random random = new Random(seed);
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                image.setRGB(x, y, random.nextInt());
            }
        }
        return image;
    }

    public static Path write(BufferedImage image, String format, Path file) {
        try {
            if (!ImageIO.write(image, format, file.toFile())) {
                throw new IllegalStateException("no " + format + " writer");
            }
            return file;
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    /** A valid image file cut to half its bytes. */
    public static Path truncated(String format, Path file) {
        write(noise(64, 64, BufferedImage.TYPE_INT_RGB, 1), format, file);
        try {
            byte[] bytes = Files.readAllBytes(file);
            return Files.write(file, Arrays.copyOf(bytes, bytes.length / 2));
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    /** A 1-bit gray PNG that declares width x height pixels and holds a few bytes of data. */
    public static Path pngBomb(int width, int height, Path file) {
        ByteArrayOutputStream png = new ByteArrayOutputStream();
        png.writeBytes(new byte[] {(byte) 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
        chunk(png, "IHDR", ByteBuffer.allocate(13).putInt(width).putInt(height)
                .put(new byte[] {1, 0, 0, 0, 0}).array());
        chunk(png, "IDAT", new byte[] {0x78, (byte) 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
        chunk(png, "IEND", new byte[0]);
        return bytes(png.toByteArray(), file);
    }

    private static void chunk(ByteArrayOutputStream out, String type, byte[] data) {
        CRC32 crc = new CRC32();
        crc.update(type.getBytes(java.nio.charset.StandardCharsets.US_ASCII));
        crc.update(data);
        out.writeBytes(ByteBuffer.allocate(4).putInt(data.length).array());
        out.writeBytes(type.getBytes(java.nio.charset.StandardCharsets.US_ASCII));
        out.writeBytes(data);
        out.writeBytes(ByteBuffer.allocate(4).putInt((int) crc.getValue()).array());
    }

    /**
     * A two-colour GIF of width x height pixels whose image data holds one
     * pixel and ends: what a reader does not decode, it fills in.
     */
    public static Path sparseGif(int width, int height, Path file) {
        byte w0 = (byte) width;
        byte w1 = (byte) (width >> 8);
        byte h0 = (byte) height;
        byte h1 = (byte) (height >> 8);
        return bytes(new byte[] {'G', 'I', 'F', '8', '9', 'a', w0, w1, h0, h1, (byte) 0x80, 0, 0,
            0, 0, 0, (byte) 255, (byte) 255, (byte) 255,
            0x2C, 0, 0, 0, 0, w0, w1, h0, h1, 0,
            2, 2, 0x44, 0x01, 0, 0x3B}, file);
    }

    /** An 8 x 8 gray TIFF with samples of the given DataBuffer type. */
    public static Path grayTiff(int dataType, Path file) {
        ComponentColorModel model = new ComponentColorModel(ColorSpace.getInstance(ColorSpace.CS_GRAY),
                false, false, Transparency.OPAQUE, dataType);
        return write(new BufferedImage(model, model.createCompatibleWritableRaster(8, 8), false, null),
                "tiff", file);
    }

    /** A four-channel (CMYK) JPEG. */
    public static Path cmykJpeg(Path file) {
        WritableRaster cmyk = Raster.createInterleavedRaster(DataBuffer.TYPE_BYTE, 16, 16, 4, null);
        ImageWriter writer = ImageIO.getImageWritersByFormatName("jpeg").next();
        try (ImageOutputStream out = ImageIO.createImageOutputStream(file.toFile())) {
            writer.setOutput(out);
            writer.write(null, new IIOImage(cmyk, null, null), null);
            return file;
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        } finally {
            writer.dispose();
        }
    }

    /** A 4 x 1 palette PNG with two colours whose pixels index colours 0, 1, 5 and 7. */
    public static Path paletteBeyond(Path file) {
        ByteArrayOutputStream png = new ByteArrayOutputStream();
        png.writeBytes(new byte[] {(byte) 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
        chunk(png, "IHDR", ByteBuffer.allocate(13).putInt(4).putInt(1)
                .put(new byte[] {8, 3, 0, 0, 0}).array());
        chunk(png, "PLTE", new byte[] {0, 0, 0, (byte) 255, (byte) 255, (byte) 255});
        java.util.zip.Deflater deflater = new java.util.zip.Deflater();
        deflater.setInput(new byte[] {0, 0, 1, 5, 7});  // filter 0, then the indices
        deflater.finish();
        byte[] data = new byte[64];
        int length = deflater.deflate(data);
        chunk(png, "IDAT", Arrays.copyOf(data, length));
        chunk(png, "IEND", new byte[0]);
        return bytes(png.toByteArray(), file);
    }

    /** A 2 x 2 8-bit gray TIFF whose RowsPerStrip is 0. */
    public static Path tiffWithoutRowsPerStrip(Path file) {
        short[][] entries = {{256, 3, 2}, {257, 3, 2}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
            {273, 4, 122}, {277, 3, 1}, {278, 3, 0}, {279, 4, 4}};
        ByteBuffer tiff = ByteBuffer.allocate(126).order(java.nio.ByteOrder.LITTLE_ENDIAN);
        tiff.put(new byte[] {'I', 'I', 42, 0}).putInt(8).putShort((short) entries.length);
        for (short[] e : entries) {  // tag, type (3 short, 4 long), one value
            tiff.putShort(e[0]).putShort(e[1]).putInt(1);
            if (e[1] == 3) {
                tiff.putShort(e[2]).putShort((short) 0);
            } else {
                tiff.putInt(e[2]);
            }
        }
        tiff.putInt(0).put(new byte[] {10, 20, 30, 40});
        return bytes(tiff.array(), file);
    }

    /** A PNG's chunks after its signature: type and data, in order. */
    public record Chunk(String type, byte[] data) {}

    public static List<Chunk> chunks(byte[] png) {
        List<Chunk> out = new java.util.ArrayList<>();
        ByteBuffer b = ByteBuffer.wrap(png, 8, png.length - 8);
        while (b.remaining() >= 12) {
            int length = b.getInt();
            byte[] type = new byte[4];
            b.get(type);
            byte[] data = new byte[length];
            b.get(data);
            b.getInt();
            out.add(new Chunk(new String(type, java.nio.charset.StandardCharsets.US_ASCII), data));
        }
        return out;
    }

    /** A PNG of these chunks, every CRC right. */
    public static byte[] png(List<Chunk> chunks) {
        ByteArrayOutputStream png = new ByteArrayOutputStream();
        png.writeBytes(new byte[] {(byte) 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
        for (Chunk c : chunks) {
            chunk(png, c.type(), c.data());
        }
        return png.toByteArray();
    }

    /** A 64 x 48 GIF whose image data indexes colours 0 to 3 of a two-colour table. */
    public static Path gifPastItsTable(Path file) {
        byte[] grey = {0, (byte) 255, (byte) 128, 64};
        java.awt.image.IndexColorModel four = new java.awt.image.IndexColorModel(2, 4, grey, grey, grey);
        BufferedImage image = new BufferedImage(64, 48, BufferedImage.TYPE_BYTE_BINARY, four);
        for (int y = 0; y < 48; y++) {
            for (int x = 0; x < 64; x++) {
                image.getRaster().setSample(x, y, 0, (x / 16) % 4);
            }
        }
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        try {
            ImageIO.write(image, "gif", out);
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
        byte[] gif = out.toByteArray();
        int packed = gif[10] & 0xFF;  // the global table: four colours cut to two
        int entries = 1 << ((packed & 7) + 1);
        ByteArrayOutputStream cut = new ByteArrayOutputStream();
        cut.write(gif, 0, 10);
        cut.write(packed & ~7);
        cut.write(gif, 11, 2 + 6);
        cut.write(gif, 13 + 3 * entries, gif.length - 13 - 3 * entries);
        return bytes(cut.toByteArray(), file);
    }

    /** A 32 x 32 gray TIFF of 16 x 16 tiles that gives the offset of one tile of its four. */
    public static Path tiffMissingTiles(Path file) {
        short[][] entries = {{256, 3, 32}, {257, 3, 32}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
            {277, 3, 1}, {322, 3, 16}, {323, 3, 16}, {324, 4, 134}, {325, 4, 256}};
        ByteBuffer tiff = ByteBuffer.allocate(134 + 256).order(java.nio.ByteOrder.LITTLE_ENDIAN);
        tiff.put(new byte[] {'I', 'I', 42, 0}).putInt(8).putShort((short) entries.length);
        for (short[] e : entries) {
            tiff.putShort(e[0]).putShort(e[1]).putInt(1);
            if (e[1] == 3) {
                tiff.putShort(e[2]).putShort((short) 0);
            } else {
                tiff.putInt(e[2]);
            }
        }
        tiff.putInt(0);
        for (int i = 0; i < 256; i++) {
            tiff.put((byte) (i % 16 < 8 ? 40 : 200));
        }
        return bytes(tiff.array(), file);
    }

    /**
     * An 8 x 8 gray TIFF of `pages` pages, the left half dark, whose last
     * page leads back to page `back` (1 the first; 0: the chain ends there).
     */
    public static byte[] tiffChain(int pages, int back) {
        int ifd = 2 + 8 * 12 + 4;
        int data = 8 + pages * ifd;
        ByteBuffer tiff = ByteBuffer.allocate(data + 64).order(java.nio.ByteOrder.LITTLE_ENDIAN);
        tiff.put(new byte[] {'I', 'I', 42, 0}).putInt(8);
        for (int p = 0; p < pages; p++) {
            int[][] entries = {{256, 3, 8}, {257, 3, 8}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                {273, 4, data}, {278, 3, 8}, {279, 4, 64}};
            tiff.putShort((short) entries.length);
            for (int[] e : entries) {  // tag, type (3 short, 4 long), one value
                tiff.putShort((short) e[0]).putShort((short) e[1]).putInt(1);
                if (e[1] == 3) {
                    tiff.putShort((short) e[2]).putShort((short) 0);
                } else {
                    tiff.putInt(e[2]);
                }
            }
            tiff.putInt(p + 1 < pages ? 8 + (p + 1) * ifd : back > 0 ? 8 + (back - 1) * ifd : 0);
        }
        for (int i = 0; i < 64; i++) {
            tiff.put((byte) (i % 8 < 4 ? 20 : 200));
        }
        return tiff.array();
    }

    public static Path bytes(byte[] bytes, Path file) {
        try {
            return Files.write(file, bytes);
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }
}
