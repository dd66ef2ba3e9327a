package org.pellwick.tools;

import java.awt.image.BufferedImage;
import java.awt.image.Raster;
import java.util.List;
import java.util.Locale;
import org.pellwick.GrayImage;

/**
 * Which values of a gray image above 8 bits its 256 levels cover
 * (--values): its own minimum..maximum (the default), the type's whole range,
 * a range the user fixes (values outside it go to the end levels), or
 * percentiles of its values, which one hot pixel cannot move. 8-bit and
 * colour images keep their levels whatever this says.
 */
record Values(Kind kind, double low, double high) {
    enum Kind { MIN_MAX, FULL, FIXED, PERCENTILES }

    static final Values MIN_MAX = new Values(Kind.MIN_MAX, 0, 0);

    private static final String NUMBER = "(\\d+(?:\\.\\d+)?)";

    /** min..max, full, LO..HI (integers, 0..65535) or pLO..pHI (percentiles, 0..100). */
    static Values parse(String text) throws Cli.Failure {
        if (text.equals("min..max")) {
            return MIN_MAX;
        }
        if (text.equals("full")) {
            return new Values(Kind.FULL, 0, 0);
        }
        java.util.regex.Matcher m = java.util.regex.Pattern.compile("(p?)" + NUMBER + "\\.\\.(p?)" + NUMBER)
                .matcher(text);
        if (m.matches() && m.group(1).equals(m.group(3))) {
            boolean percent = m.group(1).equals("p");
            double low = Double.parseDouble(m.group(2));
            double high = Double.parseDouble(m.group(4));
            double top = percent ? 100 : 65535;
            if (low <= high && high <= top && (percent || (low == Math.rint(low) && high == Math.rint(high)))) {
                return new Values(percent ? Kind.PERCENTILES : Kind.FIXED, low, high);
            }
        }
        throw Cli.usage("--values takes min..max, full, LO..HI (0 <= LO <= HI <= 65535) or pLO..pHI"
                + " (percentiles, 0 <= LO <= HI <= 100), not '" + text + "'");
    }

    /**
     * The range that the pages' values are binned over, pooled over all of
     * them; null where each page keeps its own minimum..maximum (one page
     * and the default), or where no page is binned.
     */
    GrayImage.ValueRange range(List<BufferedImage> pages) {
        if (pages.isEmpty() || !GrayImage.binsValues(pages.get(0))) {
            return null;
        }
        return switch (kind) {
            case FIXED -> new GrayImage.ValueRange((int) low, (int) high);
            case FULL -> new GrayImage.ValueRange(0, (1 << pages.get(0).getColorModel().getComponentSize(0)) - 1);
            case MIN_MAX -> pages.size() == 1 ? null : fromCounts(counts(pages), 0, 100);
            case PERCENTILES -> fromCounts(counts(pages), low, high);
        };
    }

    /** How many samples of each value the pages hold. */
    private static long[] counts(List<BufferedImage> pages) {
        long[] counts = new long[1 << 16];
        for (BufferedImage page : pages) {
            Raster raster = page.getRaster();
            int[] row = new int[raster.getWidth()];
            for (int y = 0; y < raster.getHeight(); y++) {
                raster.getSamples(raster.getMinX(), raster.getMinY() + y, row.length, 1, 0, row);
                for (int v : row) {
                    counts[v & 0xFFFF]++;
                }
            }
        }
        return counts;
    }

    /**
     * The values at two percentiles, each the smallest value that at least
     * that share of the samples do not exceed (the nearest rank, and at
     * least the smallest value); 0 and 100 are the minimum and maximum.
     */
    private static GrayImage.ValueRange fromCounts(long[] counts, double low, double high) {
        long total = 0;
        for (long n : counts) {
            total += n;
        }
        return new GrayImage.ValueRange(valueAt(counts, total, low), valueAt(counts, total, high));
    }

    private static int valueAt(long[] counts, long total, double percent) {
        long rank = Math.max(1, (long) Math.ceil(percent / 100 * total));
        long seen = 0;
        for (int v = 0; v < counts.length; v++) {
            seen += counts[v];
            if (seen >= rank && counts[v] > 0) {
                return v;
            }
        }
        return 0;
    }

    /** As the option is written. */
    String option() {
        return switch (kind) {
            case MIN_MAX -> "min..max";
            case FULL -> "full";
            case FIXED -> String.format(Locale.ROOT, "%d..%d", (long) low, (long) high);
            case PERCENTILES -> "p" + plain(low) + "..p" + plain(high);
        };
    }

    private static String plain(double v) {
        return v == Math.rint(v) ? String.valueOf((long) v) : String.valueOf(v);
    }
}
