package org.pellwick;

import java.awt.color.ColorSpace;
import java.awt.image.BufferedImage;
import java.awt.image.ColorModel;
import java.awt.image.DataBuffer;
import java.awt.image.DataBufferByte;
import java.awt.image.DataBufferInt;
import java.awt.image.DirectColorModel;
import java.awt.image.IndexColorModel;
import java.awt.image.PixelInterleavedSampleModel;
import java.awt.image.Raster;
import java.awt.image.SinglePixelPackedSampleModel;

/**
 * A decoded image's pixels turned into levels: what is Java's is reading
 * the raster (its layouts straight from their arrays, the others through
 * their colour model); gray rules and binning are the native library's.
 */
final class RasterLevels {
    private RasterLevels() {}

    /** The levels, and the values they bin when binned. */
    record Levels(byte[] levels, boolean binned, int min, int max) {}

    /** The levels of an image (see {@link GrayImage#of(BufferedImage, GrayRule, GrayImage.ValueRange)}). */
    static Levels of(BufferedImage image, GrayRule rule, GrayImage.ValueRange range) {
        int width = image.getWidth();
        int height = image.getHeight();
        byte[] levels = new byte[Math.multiplyExact(width, height)];
        ColorModel model = image.getColorModel();
        Raster raster = image.getRaster();
        int type = raster.getDataBuffer().getDataType();
        int space = model.getColorSpace().getType();
        if (model instanceof IndexColorModel || model instanceof DirectColorModel) {
            if (space != ColorSpace.TYPE_RGB) {
                throw unsupported(model, "a colour space other than RGB");
            }
            fromRgb(image, levels, rule);
        } else if (space == ColorSpace.TYPE_GRAY && model.getNumColorComponents() == 1) {
            if (type != DataBuffer.TYPE_BYTE && type != DataBuffer.TYPE_USHORT) {
                throw unsupported(model, dataTypeName(type) + " gray samples");
            }
            // Raw samples: a colour conversion would bend the gray levels.
            int bits = model.getComponentSize(0);
            if (bits == 8 && copyGrayBytes(raster, levels)) {
                return new Levels(levels, false, 0, 255);
            }
            long top = (1L << bits) - 1;
            // Samples of more than 8 bits go to the library, which bins them.
            short[] deep = bits > 8 ? new short[levels.length] : null;
            int[] row = new int[width];
            int largest = 0;
            for (int y = 0; y < height; y++) {
                raster.getSamples(0, y, width, 1, 0, row);
                for (int x = 0; x < width; x++) {
                    largest = Math.max(largest, row[x]);
                    if (deep != null) {
                        deep[y * width + x] = (short) row[x];
                    } else {
                        // 1, 2 and 4 bits stretched to 0..255, rounded.
                        levels[y * width + x] = (byte) ((row[x] * 255L * 2 + top) / (2 * top));
                    }
                }
                if (largest > top) {
                    throw new IllegalArgumentException("sample " + largest + " above the largest "
                            + bits + "-bit value, " + top + ", that the image declares");
                }
            }
            if (deep != null) {
                Options options = range != null ? Options.DEFAULTS.withFixedValues(range.min(), range.max())
                        : Options.DEFAULTS;
                double[] values = new double[4];
                byte[] binned = Samples.of(Samples.Type.U16, deep, width, height).levels(options, values);
                return new Levels(binned, true, (int) values[2], (int) values[3]);
            }
        } else if (space == ColorSpace.TYPE_RGB) {
            if (type != DataBuffer.TYPE_BYTE && type != DataBuffer.TYPE_USHORT) {
                throw unsupported(model, dataTypeName(type) + " colour samples");
            }
            fromRgb(image, levels, rule);
        } else {
            throw unsupported(model, colourSpaceName(space) + " colour");
        }
        return new Levels(levels, false, 0, 255);
    }

    /** 8-bit gray samples one byte apart are the levels: copied row by row. */
    private static boolean copyGrayBytes(Raster raster, byte[] levels) {
        if (!(raster.getSampleModel() instanceof PixelInterleavedSampleModel interleaved
                && interleaved.getPixelStride() == 1 && raster.getDataBuffer() instanceof DataBufferByte buffer)) {
            return false;
        }
        byte[] data = buffer.getData();
        int width = raster.getWidth();
        int stride = interleaved.getScanlineStride();
        int start = firstPixel(raster, buffer, stride, 1) + interleaved.getBandOffsets()[0];
        for (int y = 0; y < raster.getHeight(); y++) {
            System.arraycopy(data, start + y * stride, levels, y * width, width);
        }
        return true;
    }

    /**
     * Where the raster's first pixel (a sub-image's too) starts in its
     * buffer's array, rows {@code stride} and pixels {@code step} elements
     * apart.
     */
    private static int firstPixel(Raster raster, DataBuffer buffer, int stride, int step) {
        return buffer.getOffset() + (raster.getMinY() - raster.getSampleModelTranslateY()) * stride
                + (raster.getMinX() - raster.getSampleModelTranslateX()) * step;
    }

    private static void fromRgb(BufferedImage image, byte[] levels, GrayRule rule) {
        if (fromSrgbRaster(image, levels, rule)) {
            return;
        }
        int width = image.getWidth();
        int[] rgb = new int[width];
        byte[] row = new byte[width];
        for (int y = 0; y < image.getHeight(); y++) {
            image.getRGB(0, y, width, 1, rgb, 0, width);
            ImageStep.intRasterLevels(rgb, 0, width, 16, 8, 0, rule, width, 1, row);
            System.arraycopy(row, 0, levels, y * width, width);
        }
    }

    /**
     * The levels of the image types whose pixels are 8-bit sRGB as stored,
     * read straight from the raster's array: what getRGB returns for them,
     * without its per-pixel colour model calls. False for every other type
     * (colour-managed, premultiplied, indexed, 16-bit), which getRGB reads.
     */
    private static boolean fromSrgbRaster(BufferedImage image, byte[] levels, GrayRule rule) {
        int width = image.getWidth();
        int height = image.getHeight();
        Raster raster = image.getRaster();
        int type = image.getType();
        if ((type == BufferedImage.TYPE_INT_RGB || type == BufferedImage.TYPE_INT_ARGB
                || type == BufferedImage.TYPE_INT_BGR)
                && raster.getSampleModel() instanceof SinglePixelPackedSampleModel packed
                && raster.getDataBuffer() instanceof DataBufferInt buffer) {
            int[] data = buffer.getData();
            int stride = packed.getScanlineStride();
            int start = firstPixel(raster, buffer, stride, 1);
            boolean bgr = type == BufferedImage.TYPE_INT_BGR;
            ImageStep.intRasterLevels(data, start, stride, bgr ? 0 : 16, 8, bgr ? 16 : 0, rule, width, height, levels);
            return true;
        }
        if ((type == BufferedImage.TYPE_3BYTE_BGR || type == BufferedImage.TYPE_4BYTE_ABGR)
                && raster.getSampleModel() instanceof PixelInterleavedSampleModel interleaved
                && raster.getDataBuffer() instanceof DataBufferByte buffer) {
            byte[] data = buffer.getData();
            int stride = interleaved.getScanlineStride();
            int step = interleaved.getPixelStride();
            int[] band = interleaved.getBandOffsets();  // red, green, blue (and alpha)
            int start = firstPixel(raster, buffer, stride, step);
            int red = band[0];
            int green = band[1];
            int blue = band[2];
            ImageStep.byteRasterLevels(data, start, stride, step, red, green, blue, rule, width, height, levels);
            return true;
        }
        return false;
    }

    private static IllegalArgumentException unsupported(ColorModel model, String what) {
        return new IllegalArgumentException("unsupported pixels: " + what + " ("
                + model.getNumComponents() + " components of "
                + model.getComponentSize(0) + " bits)");
    }

    private static String dataTypeName(int type) {
        return switch (type) {
            case DataBuffer.TYPE_BYTE -> "8-bit";
            case DataBuffer.TYPE_USHORT -> "unsigned 16-bit";
            case DataBuffer.TYPE_SHORT -> "signed 16-bit";
            case DataBuffer.TYPE_INT -> "32-bit integer";
            case DataBuffer.TYPE_FLOAT -> "floating-point";
            case DataBuffer.TYPE_DOUBLE -> "double-precision";
            default -> "unknown";
        };
    }

    private static String colourSpaceName(int type) {
        return switch (type) {
            case ColorSpace.TYPE_CMYK -> "CMYK";
            case ColorSpace.TYPE_CMY -> "CMY";
            case ColorSpace.TYPE_YCbCr -> "YCbCr";
            case ColorSpace.TYPE_Lab -> "Lab";
            case ColorSpace.TYPE_HSV -> "HSV";
            default -> "non-RGB";
        };
    }
}
