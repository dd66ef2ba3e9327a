package org.pellwick;

import java.util.Arrays;
import java.util.Objects;

/**
 * The options of the method, as {@code pellwick_options} of the native
 * library's C header states them: which candidate levels, which values the
 * 256 levels are bins of, how colour becomes gray, which side is object,
 * whether the planes of a stack are pooled, and the 3x3 median. Immutable:
 * each {@code with} method gives a changed copy. The rules themselves are
 * the library's; nothing here checks more than that arguments are there.
 */
public final class Options {
    /** Which values the 256 levels are bins of (binned sample types). */
    public enum Values {
        /** The smallest..largest value among the pixels that count. */
        OWN,
        /** The sample type's whole range; refused for floating point. */
        FULL,
        /** A range the caller fixes, {@link #valuesLow()}..{@link #valuesHigh()}. */
        FIXED,
        /** A range between two percentiles of the counted samples. */
        PERCENTILES
    }

    /** Which side of the level is object. */
    public enum Side {
        /** Levels above the threshold. */
        BRIGHT,
        /** Levels at or below the threshold. */
        DARK
    }

    /** The defaults: every candidate, own values, BT.601, bright objects, pooled planes, no median. */
    public static final Options DEFAULTS = new Options(false, 0, 255, Values.OWN, 0, 0, GrayRule.BT601,
            Side.BRIGHT, false, 0);

    private final boolean levelsGiven;
    private final int start;
    private final int end;
    private final Values values;
    private final double valuesLow;
    private final double valuesHigh;
    private final GrayRule gray;
    private final Side side;
    private final boolean separatePlanes;
    private final int median;

    private Options(boolean levelsGiven, int start, int end, Values values, double valuesLow,
            double valuesHigh, GrayRule gray, Side side, boolean separatePlanes, int median) {
        this.levelsGiven = levelsGiven;
        this.start = start;
        this.end = end;
        this.values = values;
        this.valuesLow = valuesLow;
        this.valuesHigh = valuesHigh;
        this.gray = gray;
        this.side = side;
        this.separatePlanes = separatePlanes;
        this.median = median;
    }

    /**
     * Candidates start..end only (the library refuses a range outside
     * 0..255 or with start above end).
     *
     * @param start the lowest candidate level
     * @param end the highest candidate level
     * @return the changed options
     */
    public Options withLevels(int start, int end) {
        return new Options(true, start, end, values, valuesLow, valuesHigh, gray, side, separatePlanes, median);
    }

    /**
     * Every candidate, 0..255 (the default).
     *
     * @return the changed options
     */
    public Options withAllLevels() {
        return new Options(false, 0, 255, values, valuesLow, valuesHigh, gray, side, separatePlanes, median);
    }

    /**
     * Levels binned over the image's own smallest..largest value (the default).
     *
     * @return the changed options
     */
    public Options withOwnValues() {
        return new Options(levelsGiven, start, end, Values.OWN, 0, 0, gray, side, separatePlanes, median);
    }

    /**
     * Levels binned over the sample type's whole range.
     *
     * @return the changed options
     */
    public Options withFullValues() {
        return new Options(levelsGiven, start, end, Values.FULL, 0, 0, gray, side, separatePlanes, median);
    }

    /**
     * Levels binned over low..high, values outside going to levels 0 and 255
     * (the library refuses a range not finite or with low above high).
     *
     * @param low the value of level 0
     * @param high the top of level 255
     * @return the changed options
     */
    public Options withFixedValues(double low, double high) {
        return new Options(levelsGiven, start, end, Values.FIXED, low, high, gray, side, separatePlanes, median);
    }

    /**
     * Levels binned between two percentiles of the counted samples
     * (0 &lt;= low &lt;= high &lt;= 100).
     *
     * @param low the lower percentile
     * @param high the upper percentile
     * @return the changed options
     */
    public Options withPercentiles(double low, double high) {
        return new Options(levelsGiven, start, end, Values.PERCENTILES, low, high, gray, side, separatePlanes,
                median);
    }

    /**
     * How colour pixels become gray.
     *
     * @param rule the rule
     * @return the changed options
     */
    public Options withGray(GrayRule rule) {
        return new Options(levelsGiven, start, end, values, valuesLow, valuesHigh,
                Objects.requireNonNull(rule, "rule is null"), side, separatePlanes, median);
    }

    /**
     * Which side is object, for {@link Samples#objects}.
     *
     * @param side the side
     * @return the changed options
     */
    public Options withSide(Side side) {
        return new Options(levelsGiven, start, end, values, valuesLow, valuesHigh, gray,
                Objects.requireNonNull(side, "side is null"), separatePlanes, median);
    }

    /**
     * Whether each plane of a stack gets its own level and value range,
     * rather than the planes' pairs pooled into one.
     *
     * @param separate true for a level per plane
     * @return the changed options
     */
    public Options withSeparatePlanes(boolean separate) {
        return new Options(levelsGiven, start, end, values, valuesLow, valuesHigh, gray, side, separate, median);
    }

    /**
     * A median filter first: 0 for none, 3 for 3x3 (the library refuses
     * other sizes).
     *
     * @param size 0 or 3
     * @return the changed options
     */
    public Options withMedian(int size) {
        return new Options(levelsGiven, start, end, values, valuesLow, valuesHigh, gray, side, separatePlanes, size);
    }

    /**
     * The lowest candidate level.
     *
     * @return 0 unless {@link #withLevels} set it
     */
    public int start() {
        return start;
    }

    /**
     * The highest candidate level.
     *
     * @return 255 unless {@link #withLevels} set it
     */
    public int end() {
        return end;
    }

    /**
     * Which values the levels are bins of.
     *
     * @return the mode
     */
    public Values values() {
        return values;
    }

    /**
     * The fixed range's low end, or the lower percentile.
     *
     * @return the number, 0 for the other modes
     */
    public double valuesLow() {
        return valuesLow;
    }

    /**
     * The fixed range's high end, or the upper percentile.
     *
     * @return the number, 0 for the other modes
     */
    public double valuesHigh() {
        return valuesHigh;
    }

    /**
     * How colour becomes gray.
     *
     * @return the rule
     */
    public GrayRule gray() {
        return gray;
    }

    /**
     * Which side is object.
     *
     * @return the side
     */
    public Side side() {
        return side;
    }

    /**
     * Whether each plane gets its own level.
     *
     * @return true for a level per plane
     */
    public boolean separatePlanes() {
        return separatePlanes;
    }

    /**
     * The median filter's size.
     *
     * @return 0 or the size asked
     */
    public int median() {
        return median;
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof Options o && Arrays.equals(ints(), o.ints())
                && Double.compare(valuesLow, o.valuesLow) == 0 && Double.compare(valuesHigh, o.valuesHigh) == 0;
    }

    @Override
    public int hashCode() {
        return 31 * Arrays.hashCode(ints()) + Double.hashCode(valuesLow) + 7 * Double.hashCode(valuesHigh);
    }

    @Override
    public String toString() {
        return "Options[levels=" + start + ".." + end + ", values=" + values
                + (values == Values.FIXED || values == Values.PERCENTILES ? " " + valuesLow + ".." + valuesHigh : "")
                + ", gray=" + gray + ", side=" + side + ", separatePlanes=" + separatePlanes + ", median=" + median
                + "]";
    }

    /** pellwick_options' integers, in the order jni/samples.cpp reads them. */
    int[] ints() {
        return new int[] {levelsGiven ? 1 : 0, start, end, values.ordinal(), gray.ordinal(), side.ordinal(),
                separatePlanes ? 1 : 0, median};
    }

    /** pellwick_options' values_lo and values_hi. */
    double[] range() {
        return new double[] {valuesLow, valuesHigh};
    }
}
