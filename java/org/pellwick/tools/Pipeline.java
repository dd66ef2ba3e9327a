package org.pellwick.tools;

import java.awt.image.BufferedImage;
import java.awt.image.DataBufferByte;
import java.util.ArrayList;
import java.util.List;
import org.pellwick.Cooccurrence;
import org.pellwick.EntropyThreshold;
import org.pellwick.GrayImage;
import org.pellwick.GrayRule;

/**
 * One input's work, the same for a single image and for each input of a
 * batch: its pages' levels, each page's matrix (or one pooled over a stack),
 * the levels chosen, and the masks.
 */
final class Pipeline {
    private Pipeline() {}

    /** What masks hold: one bit a pixel (the default), or 8-bit gray 0 and 1, or 0 and 255. */
    enum MaskValues {
        BITS, ZERO_ONE, ZERO_255;

        static MaskValues parse(String text) throws Cli.Failure {
            return switch (text) {
                case "0,1" -> ZERO_ONE;
                case "0,255" -> ZERO_255;
                default -> throw Cli.usage("--mask-values takes 0,1 or 0,255, not '" + text + "'");
            };
        }
    }

    /**
     * How every input is thresholded: candidate levels START..END in the
     * image's units (bins of images above 8 bits found per image), objects
     * bright or dark, the value range and gray rule, one level per page or
     * one for the stack, and what masks hold.
     */
    record Settings(int start, int end, boolean rangeGiven, boolean dark, Values values, GrayRule gray,
            boolean stack, MaskValues maskValues) {
        static final int TOP = 65535;
        static final Settings DEFAULT = new Settings(0, TOP, false, false, Values.MIN_MAX, GrayRule.BT601,
                false, MaskValues.BITS);
    }

    /** A level chosen (or not) on one matrix: a page's, or the stack's. */
    record Choice(int page, GrayImage image, int bin, boolean found, String reason) {}

    /** What one input gave. */
    record Result(List<GrayImage> pages, List<int[][]> matrices, List<Choice> choices,
            List<BufferedImage> masks, Resolution resolution) {
        /** Each choice as a record, with where it went and how long the input took. */
        List<Outcome> outcomes(String input, String output, double ms) {
            List<Outcome> out = new ArrayList<>();
            for (Choice c : choices) {
                GrayImage image = c.image();
                out.add(new Outcome(input, c.page(), c.found(), c.found() ? image.value(c.bin()) : 0, c.bin(),
                        image.minValue(), image.maxValue(), image.binned(), c.reason(), output, ms));
            }
            return out;
        }

        /** Whether some page has no level. */
        boolean anyNotFound() {
            return choices.stream().anyMatch(c -> !c.found());
        }

        /** The histogram of levels behind the first choice: its page's, or the stack's. */
        long[] histogram() {
            long[] histogram = new long[256];
            // Pixel by pixel: levels() would copy the page into an int per pixel.
            for (GrayImage page : choices.size() == 1 ? pages : pages.subList(0, 1)) {
                for (int y = 0; y < page.height(); y++) {
                    for (int x = 0; x < page.width(); x++) {
                        histogram[page.level(x, y)]++;
                    }
                }
            }
            return histogram;
        }
    }

    /** Thresholds a decoded input named `name`. */
    static Result run(String name, ImageFiles.Decoded decoded, Settings s) throws Cli.Failure {
        List<GrayImage> pages = new ArrayList<>();
        List<int[][]> matrices = new ArrayList<>();
        try {
            if (decoded.plain() != null) {
                pages.add(decoded.plain());
            } else {
                // One range for a pooled stack; else each page's own (or the one the user fixed).
                GrayImage.ValueRange pooled = s.stack() ? s.values().range(decoded.pages()) : null;
                for (BufferedImage page : decoded.pages()) {
                    pages.add(GrayImage.of(page, s.gray(), s.stack() ? pooled : s.values().range(List.of(page))));
                }
            }
            for (GrayImage page : pages) {
                matrices.add(page.cooccurrence());
            }
            if (s.stack() && matrices.size() > 1) {
                matrices = List.<int[][]>of(Cooccurrence.sum(matrices));
            }
        } catch (IllegalArgumentException e) {
            throw new Cli.Failure(name + ": " + e.getMessage());
        }
        boolean many = pages.size() > 1;
        List<Choice> choices = new ArrayList<>();
        for (int m = 0; m < matrices.size(); m++) {
            GrayImage image = pages.get(m);
            int low = image.binned() ? image.bin(s.start()) : Math.min(255, s.start());
            int high = image.binned() ? image.bin(s.end()) : Math.min(255, s.end());
            EntropyThreshold.Result r = EntropyThreshold.choose(matrices.get(m), low, high);
            choices.add(new Choice(many && matrices.size() > 1 ? m + 1 : 0, image, r.level(), r.found(),
                    r.found() ? null : reason(matrices.get(m), s, image)));
        }
        List<BufferedImage> masks = new ArrayList<>();
        for (int p = 0; p < pages.size(); p++) {
            Choice c = choices.get(matrices.size() == 1 ? 0 : p);
            GrayImage page = pages.get(p);
            BufferedImage mask = c.found() ? page.twoLevel(c.bin(), s.dark())
                    : new BufferedImage(page.width(), page.height(), BufferedImage.TYPE_BYTE_BINARY);
            masks.add(s.maskValues() == MaskValues.BITS ? mask : bytes(mask, s.maskValues() == MaskValues.ZERO_ONE ? 1 : 255));
        }
        return new Result(pages, matrices, choices, masks, decoded.resolution());
    }

    /** Why no candidate scored above zero, in a few words. */
    static String reason(int[][] matrix, Settings s, GrayImage image) {
        int cells = 0;
        boolean diagonal = true;
        for (int a = 0; a < 256; a++) {
            for (int b = 0; b < 256; b++) {
                if (matrix[a][b] != 0) {
                    cells++;
                    diagonal &= a == b;
                }
            }
        }
        if (cells == 0) {
            return "no pairs of pixels";
        }
        if (cells == 1 && diagonal) {
            return "one gray level";
        }
        if (s.rangeGiven()) {
            return "no level in " + s.start() + ".." + s.end() + " scores above zero";
        }
        return "no level scores above zero";
    }

    /** A one-bit mask as 8-bit gray, its objects `white`, the rest 0. */
    private static BufferedImage bytes(BufferedImage mask, int white) {
        int width = mask.getWidth();
        int height = mask.getHeight();
        BufferedImage out = new BufferedImage(width, height, BufferedImage.TYPE_BYTE_GRAY);
        byte[] to = ((DataBufferByte) out.getRaster().getDataBuffer()).getData();
        int[] row = new int[width];
        for (int y = 0; y < height; y++) {
            mask.getRaster().getSamples(0, y, width, 1, 0, row);
            for (int x = 0; x < width; x++) {
                to[y * width + x] = (byte) (row[x] * white);
            }
        }
        return out;
    }
}
