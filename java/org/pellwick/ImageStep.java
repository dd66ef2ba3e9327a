package org.pellwick;

/**
 * The native library's image step for what Java reads itself (its C header,
 * {@code pellwick.h}, states the rules): gray levels of colour rasters as
 * AWT lays them out, and levels and values of binned samples.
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

    /** The largest value of the type whose level over min..max is at most level. */
    static double valueOfLevel(int type, double min, double max, boolean fixed, int level) {
        NativeLibrary.load();
        return nativeValueOfLevel(type, min, max, fixed, level);
    }

    /** The level of a value binned over min..max. */
    static int levelOfValue(double min, double max, boolean fixed, double value) {
        NativeLibrary.load();
        return nativeLevelOfValue(min, max, fixed, value);
    }

    /**
     * Gray levels (by rule) of an 8-bit colour raster held in bytes: pixel
     * (x, y) at {@code offset + y * stride + x * step}, its red, green and
     * blue at the given offsets from there.
     */
    static void byteRasterLevels(byte[] data, int offset, int stride, int step, int red, int green, int blue,
            GrayRule rule, int width, int height, byte[] levels) {
        NativeLibrary.load();
        nativeByteRasterLevels(data, offset, stride, step, red, green, blue, rule.ordinal(), width, height, levels);
    }

    /**
     * Gray levels (by rule) of an 8-bit colour raster packed in ints: pixel
     * (x, y) at {@code offset + y * stride + x}, its red, green and blue at
     * the given bit shifts.
     */
    static void intRasterLevels(int[] data, int offset, int stride, int redShift, int greenShift, int blueShift,
            GrayRule rule, int width, int height, byte[] levels) {
        NativeLibrary.load();
        nativeIntRasterLevels(data, offset, stride, redShift, greenShift, blueShift, rule.ordinal(), width, height,
                levels);
    }

    private static native void nativeByteRasterLevels(byte[] data, int offset, int stride, int step, int red,
            int green, int blue, int gray, int width, int height, byte[] levels);

    private static native void nativeIntRasterLevels(int[] data, int offset, int stride, int redShift,
            int greenShift, int blueShift, int gray, int width, int height, byte[] levels);

    private static native int nativeLevelOfValue(double min, double max, boolean fixed, double value);

    private static native double nativeValueOfLevel(int type, double min, double max,
            boolean fixed, int level);
}
