package org.pellwick;

/**
 * The native library's image step (its C header, {@code pellwick.h}, states
 * the rules): gray levels of samples, co-occurrence counts of levels, and a
 * level in the units of binned samples. Java's own {@link GrayImage} follows
 * the same rules, and its tests hold it to these.
 */
final class ImageStep {
    // pellwick_sample_type
    static final int U8 = 1;
    static final int U16 = 2;
    static final int I16 = 3;
    static final int U32 = 4;
    static final int I32 = 5;
    static final int F32 = 6;
    static final int F64 = 7;
    static final int RGB8 = 8;
    static final int RGBA8 = 9;

    private ImageStep() {}

    /**
     * The level of every pixel, row by row; binned types over their own
     * range, or over {@code fixedRange} when it is not null.
     *
     * @param samples byte[] (U8, RGB8, RGBA8), short[] (U16, I16), int[]
     *     (U32, I32), float[] or double[], row by row with no padding
     * @param range null, or two elements: in, the fixed range; out, the range
     *     used
     */
    static byte[] levels(Object samples, int type, int width, int height, double[] fixedRange,
            double[] range) {
        NativeLibrary.load();
        byte[] levels = new byte[Math.multiplyExact(width, height)];
        double[] used = new double[2];
        nativeLevels(samples, type, width, height, fixedRange, levels, used);
        if (range != null) {
            System.arraycopy(used, 0, range, 0, 2);
        }
        return levels;
    }

    /** The 256 x 256 counts, {@code [a * 256 + b]}, of levels row by row; inside may be null. */
    static long[] cooccurrence(byte[] levels, int width, int height, boolean[] inside) {
        NativeLibrary.load();
        long[] counts = new long[256 * 256];
        nativeCooccurrence(levels, width, height, inside, counts);
        return counts;
    }

    /** The largest value of the type whose level over min..max is at most level. */
    static double valueOfLevel(int type, double min, double max, boolean fixed, int level) {
        NativeLibrary.load();
        return nativeValueOfLevel(type, min, max, fixed, level);
    }

    /**
     * Gray levels (BT.601) of an 8-bit colour raster held in bytes: pixel
     * (x, y) at {@code offset + y * stride + x * step}, its red, green and
     * blue at the given offsets from there.
     */
    static void byteRasterLevels(byte[] data, int offset, int stride, int step, int red, int green, int blue,
            int width, int height, byte[] levels) {
        NativeLibrary.load();
        nativeByteRasterLevels(data, offset, stride, step, red, green, blue, width, height, levels);
    }

    /**
     * Gray levels (BT.601) of an 8-bit colour raster packed in ints: pixel
     * (x, y) at {@code offset + y * stride + x}, its red, green and blue at
     * the given bit shifts.
     */
    static void intRasterLevels(int[] data, int offset, int stride, int redShift, int greenShift, int blueShift,
            int width, int height, byte[] levels) {
        NativeLibrary.load();
        nativeIntRasterLevels(data, offset, stride, redShift, greenShift, blueShift, width, height, levels);
    }

    private static native void nativeByteRasterLevels(byte[] data, int offset, int stride, int step, int red,
            int green, int blue, int width, int height, byte[] levels);

    private static native void nativeIntRasterLevels(int[] data, int offset, int stride, int redShift,
            int greenShift, int blueShift, int width, int height, byte[] levels);

    private static native void nativeLevels(Object samples, int type, int width, int height,
            double[] fixedRange, byte[] levels, double[] range);

    private static native void nativeCooccurrence(byte[] levels, int width, int height,
            boolean[] inside, long[] counts);

    private static native double nativeValueOfLevel(int type, double min, double max,
            boolean fixed, int level);
}
