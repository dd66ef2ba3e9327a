package org.pellwick.imagej;

import ij.ImageStack;
import ij.gui.Roi;
import ij.process.ColorProcessor;
import ij.process.FloatProcessor;
import ij.process.ImageProcessor;
import ij.process.ShortProcessor;
import java.awt.Rectangle;
import java.util.Arrays;
import org.pellwick.GrayImage;
import org.pellwick.Options;
import org.pellwick.Samples;

/** The pixels taken into account: a selection's bounds and, if not rectangular, its mask. */
final class Selection {
    private final Rectangle bounds;
    private final boolean[] inside;

    private Selection(Rectangle bounds, boolean[] inside) {
        this.bounds = bounds;
        this.inside = inside;
    }

    /** The selection clipped to the image, as ImageJ clips it; null if nothing is left. */
    static Selection of(Roi roi, int width, int height) {
        if (roi == null || !roi.isArea()) {
            return new Selection(new Rectangle(width, height), null);
        }
        Rectangle r = roi.getBounds().intersection(new Rectangle(width, height));
        if (r.isEmpty()) {
            return null;
        }
        ImageProcessor m = roi.getMask();
        Rectangle full = roi.getBounds();
        boolean[] inside = null;
        if (m != null) {
            inside = new boolean[r.width * r.height];
            for (int y = 0; y < r.height; y++) {
                for (int x = 0; x < r.width; x++) {
                    inside[y * r.width + x] = m.get(r.x - full.x + x, r.y - full.y + y) != 0;
                }
            }
        }
        return new Selection(r, inside);
    }

    Rectangle bounds() {
        return bounds;
    }

    boolean[] inside() {
        return inside;
    }

    private boolean in(int x, int y) {
        return inside == null || inside[y * bounds.width + x];
    }

    /**
     * The minimum and maximum value inside the selection, of one slice (or
     * all for 0), NaNs ignored.
     */
    double[] range(ImageStack stack, int slice) {
        double min = Double.POSITIVE_INFINITY;
        double max = Double.NEGATIVE_INFINITY;
        for (int s = slice == 0 ? 1 : slice; s <= (slice == 0 ? stack.getSize() : slice); s++) {
            ImageProcessor p = stack.getProcessor(s);
            for (int y = 0; y < bounds.height; y++) {
                for (int x = 0; x < bounds.width; x++) {
                    if (in(x, y)) {
                        double v = p.getf(bounds.x + x, bounds.y + y);
                        if (!Double.isNaN(v)) {
                            min = Math.min(min, v);
                            max = Math.max(max, v);
                        }
                    }
                }
            }
        }
        return min > max ? new double[] {0, 0} : new double[] {min, max};
    }

    /**
     * The pixels of a slice that count: inside the selection and, in a
     * 32-bit slice, not NaN; null for all of the bounds.
     */
    boolean[] inside(ImageProcessor p) {
        if (!(p instanceof FloatProcessor)) {
            return inside;
        }
        boolean[] counted = null;
        for (int y = 0; y < bounds.height; y++) {
            for (int x = 0; x < bounds.width; x++) {
                if (Float.isNaN(p.getf(bounds.x + x, bounds.y + y))) {
                    if (counted == null) {
                        counted = inside != null ? inside.clone() : filled(bounds.width * bounds.height);
                    }
                    counted[y * bounds.width + x] = false;
                }
            }
        }
        return counted != null ? counted : inside;
    }

    private static boolean[] filled(int n) {
        boolean[] all = new boolean[n];
        Arrays.fill(all, true);
        return all;
    }

    /**
     * The levels of the selection's bounding rectangle of one slice: 8-bit
     * as they are, 16- and 32-bit binned by the library over binnedRange
     * (NaNs get level 0).
     */
    GrayImage levels(ImageProcessor p, double[] binnedRange) {
        ImageProcessor gray = p instanceof ColorProcessor ? p.convertToByteProcessor(false) : p;
        int w = bounds.width;
        int h = bounds.height;
        int full = gray.getWidth();
        Object pixels = gray.getPixels();
        Object crop;
        Samples.Type type;
        if (gray instanceof ShortProcessor) {
            crop = new short[w * h];
            type = Samples.Type.U16;
        } else if (gray instanceof FloatProcessor) {
            crop = new float[w * h];
            type = Samples.Type.F32;
        } else {
            crop = new byte[w * h];
            type = Samples.Type.U8;
        }
        for (int y = 0; y < h; y++) {
            System.arraycopy(pixels, (bounds.y + y) * full + bounds.x, crop, y * w, w);
        }
        if (type == Samples.Type.U8) {
            return GrayImage.of(w, h, (byte[]) crop);
        }
        Options options = Options.DEFAULTS.withFixedValues(binnedRange[0], binnedRange[1]);
        return GrayImage.of(w, h, Samples.of(type, crop, w, h).levels(options));
    }
}
