package org.pellwick.tools;

import java.awt.image.BufferedImage;
import java.awt.image.Raster;
import java.util.List;
import java.util.Locale;
import org.pellwick.Choice;
import org.pellwick.GrayImage;
import org.pellwick.Options;
import org.pellwick.Samples;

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
            case MIN_MAX -> pages.size() == 1 ? null : fromSamples(pages, 0, 100);
            case PERCENTILES -> fromSamples(pages, low, high);
        };
    }

    /**
     * The library's range of every page's samples pooled: own (0 and 100) or
     * between percentiles. Where a sample lies does not move a percentile,
     * so pages of any sizes go in as one row.
     */
    private static GrayImage.ValueRange fromSamples(List<BufferedImage> pages, double low, double high) {
        long total = 0;
        for (BufferedImage page : pages) {
            total += (long) page.getWidth() * page.getHeight();
        }
        short[] samples = new short[Math.toIntExact(total)];
        int at = 0;
        for (BufferedImage page : pages) {
            Raster raster = page.getRaster();
            int[] row = new int[raster.getWidth()];
            for (int y = 0; y < raster.getHeight(); y++) {
                raster.getSamples(raster.getMinX(), raster.getMinY() + y, row.length, 1, 0, row);
                for (int v : row) {
                    samples[at++] = (short) v;
                }
            }
        }
        Choice.ValueRange r = Samples.of(Samples.Type.U16, samples, samples.length, 1)
                .valueRange(Options.DEFAULTS.withPercentiles(low, high));
        return new GrayImage.ValueRange((int) r.min(), (int) r.max());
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
