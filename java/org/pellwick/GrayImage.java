package org.pellwick;

import java.awt.color.ColorSpace;
import java.awt.image.BufferedImage;
import java.awt.image.ColorModel;
import java.awt.image.DataBuffer;
import java.awt.image.DataBufferByte;
import java.awt.image.DirectColorModel;
import java.awt.image.IndexColorModel;
import java.awt.image.MultiPixelPackedSampleModel;
import java.util.Arrays;

/**
 * An image as 8-bit gray levels, the levels that thresholds are chosen on and
 * applied to. Immutable.
 *
 * <p>The one rule for turning pixels into levels: 8-bit gray images keep
 * their levels, and 1-, 2- and 4-bit ones are stretched to 0..255; gray
 * images of more than 8 bits (16-bit ones, and 12-bit data stored in 16) are
 * binned into 256 levels over their own minimum..maximum (or a
 * {@link ValueRange} the caller fixes), as the 256-bin
 * histograms of ImageJ and scikit-image do: value v goes to level
 * {@code (int) ((v - min) * (256.0 / (max - min)))}, at most 255 (see
 * {@link #binOf}); {@link #value} and {@link #bin} map between levels and the
 * image's own units. Colour images become gray by a {@link GrayRule}, by
 * default the ITU-R BT.601 weights, 0.299 R + 0.587 G + 0.114 B, rounded.
 * Alpha is ignored. Samples that
 * cannot be mapped to levels exactly (signed or 32-bit integers, floating
 * point, colour spaces other than gray and RGB, such as CMYK) are refused
 * rather than guessed.
 */
public final class GrayImage {
    private final int width;
    private final int height;
    private final byte[] levels;
    // The image's own units: levels are binned over min..max when binned,
    // else they are the units.
    private final boolean binned;
    private final int min;
    private final int max;

    private GrayImage(int width, int height, byte[] levels) {
        this(width, height, levels, false, 0, 255);
    }

    private GrayImage(int width, int height, byte[] levels, boolean binned, int min, int max) {
        this.width = width;
        this.height = height;
        this.levels = levels;
        this.binned = binned;
        this.min = min;
        this.max = max;
    }

    /**
     * The level of value v of an image binned over min..max: the rule of
     * ImageJ's and scikit-image's 256-bin histograms, in their double
     * arithmetic. A flat range (max = min) puts everything in level 0.
     *
     * @param v a value in min..max
     * @param min the image's smallest value
     * @param max the image's largest value
     * @return the level, 0..255
     */
    public static int binOf(int v, int min, int max) {
        return binOf((double) v, min, max);
    }

    /**
     * As {@link #binOf(int, int, int)}, for floating-point values (32-bit
     * images in ImageJ): the same rule, exactly the same levels for integer
     * values.
     *
     * @param v a value in min..max, not NaN
     * @param min the smallest value
     * @param max the largest value
     * @return the level, 0..255
     */
    public static int binOf(double v, double min, double max) {
        return ImageStep.levelOfValue(min, max, false, v);
    }

    /**
     * The gray levels of {@code image}.
     *
     * @param image the image, gray or colour
     * @return its levels
     * @throws IllegalArgumentException if its samples cannot be mapped to
     *     0..255 exactly
     */
    public static GrayImage of(BufferedImage image) {
        return of(image, GrayRule.BT601, null);
    }

    /**
     * A value range that gray images of more than 8 bits are binned over,
     * in place of their own minimum..maximum: values at or below min go to
     * level 0, values at or above max to level 255. Immutable.
     *
     * @param min the value of level 0
     * @param max the top of level 255, at least min
     */
    public record ValueRange(int min, int max) {
        /**
         * Checks the range.
         *
         * @param min the value of level 0
         * @param max the top of level 255
         * @throws IllegalArgumentException if max is below min
         */
        public ValueRange {
            if (max < min) {
                throw new IllegalArgumentException("value range " + min + ".." + max + ": MIN is above MAX");
            }
        }
    }

    /**
     * The gray levels of {@code image}, colour turned gray by {@code rule}
     * and gray samples of more than 8 bits binned over {@code range}.
     *
     * @param image the image, gray or colour
     * @param rule how colour pixels become gray
     * @param range the values that gray samples of more than 8 bits are
     *     binned over; null for the image's own minimum..maximum
     * @return its levels
     * @throws IllegalArgumentException if its samples cannot be mapped to
     *     0..255 exactly
     */
    public static GrayImage of(BufferedImage image, GrayRule rule, ValueRange range) {
        RasterLevels.Levels l = RasterLevels.of(image, rule, range);
        return new GrayImage(image.getWidth(), image.getHeight(), l.levels(), l.binned(), l.min(), l.max());
    }

    /**
     * Whether {@link #of(BufferedImage)} bins the image's values (gray
     * samples of more than 8 bits) rather than keeping or converting them.
     *
     * @param image the image
     * @return true for binned images
     */
    public static boolean binsValues(BufferedImage image) {
        ColorModel model = image.getColorModel();
        int type = image.getRaster().getDataBuffer().getDataType();
        return !(model instanceof IndexColorModel) && !(model instanceof DirectColorModel)
                && model.getColorSpace().getType() == ColorSpace.TYPE_GRAY
                && model.getNumColorComponents() == 1 && model.getComponentSize(0) > 8
                && type == DataBuffer.TYPE_USHORT;
    }

    /**
     * A gray image from levels row by row, each 0..255; the array is copied.
     *
     * @param width the image's width
     * @param height the image's height
     * @param levels width x height levels, {@code levels[y * width + x]}
     * @return the image
     * @throws IllegalArgumentException if the sizes do not match or a level
     *     is outside 0..255
     */
    public static GrayImage of(int width, int height, int[] levels) {
        checkSize(width, height, levels.length);
        byte[] copy = new byte[levels.length];
        for (int i = 0; i < levels.length; i++) {
            if (levels[i] < 0 || levels[i] > 255) {
                throw new IllegalArgumentException("level " + levels[i] + " at index " + i
                        + " is outside 0..255");
            }
            copy[i] = (byte) levels[i];
        }
        return new GrayImage(width, height, copy);
    }

    /**
     * A gray image from levels row by row, each an unsigned byte (0..255);
     * the array is copied.
     *
     * @param width the image's width
     * @param height the image's height
     * @param levels width x height levels, {@code levels[y * width + x] & 0xFF}
     * @return the image
     * @throws IllegalArgumentException if the sizes do not match
     */
    public static GrayImage of(int width, int height, byte[] levels) {
        checkSize(width, height, levels.length);
        return new GrayImage(width, height, levels.clone());
    }

    private static void checkSize(int width, int height, int levels) {
        if (width < 0 || height < 0 || (long) width * height != levels) {
            throw new IllegalArgumentException(levels + " levels for a " + width + " x " + height + " image");
        }
    }

    /**
     * The level of an 8-bit RGB colour: the rule for colour images,
     * 0.299 R + 0.587 G + 0.114 B, rounded.
     *
     * @param red 0..255
     * @param green 0..255
     * @param blue 0..255
     * @return its level, 0..255
     */
    public static int levelOf(int red, int green, int blue) {
        return GrayRule.BT601.level(red, green, blue);
    }

    /**
     * The width in pixels.
     *
     * @return the width
     */
    public int width() {
        return width;
    }

    /**
     * The height in pixels.
     *
     * @return the height
     */
    public int height() {
        return height;
    }

    /**
     * The level of pixel (x, y), 0..255.
     *
     * @param x the column, 0..width - 1
     * @param y the row, 0..height - 1
     * @return the level
     * @throws IndexOutOfBoundsException if the pixel is outside the image
     */
    public int level(int x, int y) {
        if (x < 0 || x >= width || y < 0 || y >= height) {
            throw new IndexOutOfBoundsException("pixel (" + x + ", " + y + ") of a " + width
                    + " x " + height + " image");
        }
        return levels[y * width + x] & 0xFF;
    }

    /**
     * Every level, row by row: {@code levels()[y * width() + x]}; a fresh copy.
     *
     * @return the levels
     */
    public int[] levels() {
        int[] out = new int[levels.length];
        for (int i = 0; i < levels.length; i++) {
            out[i] = levels[i] & 0xFF;
        }
        return out;
    }

    /**
     * Whether the levels are bins of the image's own values (gray images of
     * more than 8 bits), rather than the values themselves.
     *
     * @return true for binned levels
     */
    public boolean binned() {
        return binned;
    }

    /**
     * The image's smallest value in its own units (0 unless {@link #binned}).
     *
     * @return the smallest value
     */
    public int minValue() {
        return min;
    }

    /**
     * The image's largest value in its own units (255 unless {@link #binned}).
     *
     * @return the largest value
     */
    public int maxValue() {
        return max;
    }

    /**
     * A level in the image's own units: the largest value whose level is at
     * most {@code level}, so that the values above it are exactly those of
     * the levels above {@code level} (the level itself unless {@link #binned}).
     *
     * @param level a level, 0..255
     * @return the value, in minValue()..maxValue()
     * @throws IllegalArgumentException if the level is outside 0..255
     */
    public int value(int level) {
        if (level < 0 || level > 255) {
            throw new IllegalArgumentException("level " + level + " is outside 0..255");
        }
        return binned ? lastValueOf(level, min, max) : level;
    }

    /**
     * The largest value of min..max whose level ({@link #binOf}) is at most
     * {@code level}: a level in the units of values binned over min..max.
     *
     * @param level a level, 0..255
     * @param min the smallest value
     * @param max the largest value
     * @return the value, in min..max
     */
    public static int lastValueOf(int level, int min, int max) {
        return (int) ImageStep.valueOfLevel(ImageStep.I32, min, max, false, level);
    }

    /**
     * The level of a value in the image's own units: {@link #binOf} over
     * minValue()..maxValue() when {@link #binned}, else the value itself;
     * values outside the range go to the nearer end.
     *
     * @param value a value in the image's units
     * @return its level, 0..255
     */
    public int bin(int value) {
        if (!binned) {
            return Math.max(0, Math.min(255, value));
        }
        return binOf(value, min, max);
    }

    /**
     * The co-occurrence matrix: {@code m[a][b]} counts the pixels of level a
     * whose right neighbour has level b, plus those whose lower neighbour has
     * level b. Not symmetrised.
     *
     * @return a new 256 x 256 matrix
     * @throws IllegalArgumentException if a count would exceed
     *     {@code Integer.MAX_VALUE}
     */
    public int[][] cooccurrence() {
        return cooccurrence(null);
    }

    /**
     * The co-occurrence matrix of the pixels inside a selection: a pair is
     * counted only if both its pixels are inside ({@code inside[y * width() +
     * x]}); null counts every pair.
     *
     * @param inside whether each pixel is in the selection,
     *     {@code inside[y * width() + x]}; null for every pixel
     * @return a new 256 x 256 matrix
     * @throws IllegalArgumentException if {@code inside} does not have one
     *     entry per pixel, or a count would exceed {@code Integer.MAX_VALUE}
     */
    public int[][] cooccurrence(boolean[] inside) {
        if (inside != null && inside.length != levels.length) {
            throw new IllegalArgumentException(inside.length + " selection entries for "
                    + levels.length + " pixels");
        }
        int[][] matrix = new int[256][256];
        if (levels.length == 0) {
            return matrix;
        }
        byte[] mask = null;
        if (inside != null) {
            mask = new byte[inside.length];
            for (int i = 0; i < inside.length; i++) {
                mask[i] = (byte) (inside[i] ? 1 : 0);
            }
        }
        long[] counts = Samples.of(Samples.Type.U8, levels, width, height).withMask(mask).cooccurrence(Options.DEFAULTS);
        for (int a = 0; a < 256; a++) {
            for (int b = 0; b < 256; b++) {
                matrix[a][b] = toInt(counts[a << 8 | b], a, b);
            }
        }
        return matrix;
    }

    static int[][] toInts(long[][] counts) {
        int[][] matrix = new int[256][256];
        for (int a = 0; a < 256; a++) {
            for (int b = 0; b < 256; b++) {
                matrix[a][b] = toInt(counts[a][b], a, b);
            }
        }
        return matrix;
    }

    private static int toInt(long count, int a, int b) {
        if (count > Integer.MAX_VALUE) {
            throw new IllegalArgumentException("the image is too large: " + count + " pairs of levels (" + a + ", "
                    + b + ") exceed the " + Integer.MAX_VALUE + " a matrix cell can hold");
        }
        return (int) count;
    }

    /**
     * Whether a pixel of level {@code level} is an object: above the
     * threshold, or with {@code darkObjects} at or below it. The one rule of
     * every front end's masks ({@link #twoLevel(int, boolean)} applies it
     * eight pixels at a time).
     *
     * @param level the pixel's level
     * @param threshold the level that separates the two sides
     * @param darkObjects whether the objects are the dark side
     * @return true for an object pixel
     */
    public static boolean isObject(int level, int threshold, boolean darkObjects) {
        return darkObjects ? level <= threshold : level > threshold;
    }

    /**
     * Levels above {@code threshold} white, the others black, one bit per pixel.
     *
     * @param threshold the highest level that becomes black
     * @return a new {@code TYPE_BYTE_BINARY} image of this size
     */
    public BufferedImage twoLevel(int threshold) {
        return twoLevel(threshold, false);
    }

    /**
     * The objects white and the rest black, one bit per pixel: the levels
     * above {@code threshold} are the objects, or with {@code darkObjects}
     * (objects darker than their background) the levels at or below it.
     *
     * @param threshold the level that separates the two
     * @param darkObjects whether the objects are the dark side
     * @return a new {@code TYPE_BYTE_BINARY} image of this size
     */
    public BufferedImage twoLevel(int threshold, boolean darkObjects) {
        BufferedImage out = new BufferedImage(width, height, BufferedImage.TYPE_BYTE_BINARY);
        // A fresh binary image: rows of bytes, the leftmost pixel in the high bit.
        MultiPixelPackedSampleModel model = (MultiPixelPackedSampleModel) out.getRaster().getSampleModel();
        byte[] bits = ((DataBufferByte) out.getRaster().getDataBuffer()).getData();
        int stride = model.getScanlineStride();
        // Eight pixels to a byte, built in a register and written once.
        int flip = darkObjects ? 0xFF : 0;
        for (int y = 0; y < height; y++) {
            int row = y * width;
            int at = y * stride;
            int x = 0;
            for (; x + 8 <= width; x += 8) {
                int b = 0;
                for (int k = 0; k < 8; k++) {
                    b = b << 1 | above(levels[row + x + k], threshold);
                }
                bits[at++] = (byte) (b ^ flip);
            }
            if (x < width) {
                int b = 0;
                for (int k = 0; k < 8; k++) {
                    b = b << 1 | (x + k < width ? above(levels[row + x + k], threshold) ^ (flip & 1) : 0);
                }
                bits[at] = (byte) b;
            }
        }
        return out;
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof GrayImage g && g.width == width && g.height == height
                && g.binned == binned && g.min == min && g.max == max && Arrays.equals(g.levels, levels);
    }

    @Override
    public int hashCode() {
        return 31 * (31 * width + height) + Arrays.hashCode(levels);
    }

    /** 1 if the level is above the threshold (0..255), else 0, without a branch. */
    private static int above(byte level, int threshold) {
        return (threshold - (level & 0xFF)) >>> 31;
    }
}
