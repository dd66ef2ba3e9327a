package org.pellwick.tools;

import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

/**
 * What thresholding one image (or one page of a stack) gave: the one record
 * behind the level line, the JSON object, the results file's row and the
 * merge, so that "level" means one thing everywhere: the threshold in the
 * image's own units. Its bin (0..255) and the value range the bins cover
 * stand beside it. Without a level ({@link #found} false: a flat image, no
 * pairs of pixels, no candidate scoring above zero) level and bin are
 * absent and {@link #reason} says why.
 *
 * <p>Results rows, tab-separated: input, level, output, ms, bin, MIN..MAX,
 * found (true or false), page (empty for a one-page image). Rows of earlier
 * versions (four columns: input, bin, output, ms; or six: input, bin,
 * output, ms, level, MIN..MAX) are read as such.
 */
record Outcome(String input, int page, boolean found, int level, int bin, int min, int max,
        boolean binned, String reason, String output, double ms) {

    /** The name in lines and messages: the input, and its page of a stack. */
    String name() {
        return page > 0 ? input + "[" + page + "]" : input;
    }

    /** "threshold N", for binned images "threshold V (bin N of MIN..MAX)"; or "no threshold (REASON)". */
    String describe() {
        if (!found) {
            return "no threshold (" + reason + ")";
        }
        return "threshold " + level + (binned ? " (bin " + bin + " of " + min + ".." + max + ")" : "");
    }

    /** The level line: "NAME: threshold N". */
    String line() {
        return name() + ": " + describe();
    }

    /** One JSON object on one line. */
    String json() {
        List<Object> pairs = new ArrayList<>(List.of("input", input));
        if (page > 0) {
            pairs.addAll(List.of("page", page));
        }
        pairs.addAll(List.of("found", found));
        pairs.add("level");
        pairs.add(found ? (Object) level : null);
        pairs.add("bin");
        pairs.add(found ? (Object) bin : null);
        pairs.addAll(List.of("min", min, "max", max));
        if (!found) {
            pairs.addAll(List.of("reason", reason));
        }
        pairs.add("output");
        pairs.add(output);
        pairs.addAll(List.of("ms", ms));
        return Cli.json(pairs.toArray());
    }

    /** The results file's row, without its line end. */
    String row() {
        return input + "\t" + (found ? String.valueOf(level) : "") + "\t" + output + "\t" + Cli.millis(ms)
                + "\t" + (found ? String.valueOf(bin) : "") + "\t" + min + ".." + max + "\t" + found
                + "\t" + (page > 0 ? String.valueOf(page) : "");
    }

    private static final String NUMBER = "\\d{1,10}";

    /**
     * A complete results row of this version or an earlier one, or null for
     * a line that is not one (a line cut short by a killed process among them).
     */
    static Outcome parse(String line) {
        String[] f = line.split("\t", -1);
        try {
            if (f.length == 8) {
                boolean found = f[6].equals("true");
                if ((!found && !f[6].equals("false")) || !f[3].matches("\\d+\\.\\d")
                        || !f[5].matches(NUMBER + "\\.\\." + NUMBER)
                        || !(found ? f[1].matches(NUMBER) && f[4].matches("\\d{1,3}")
                                : f[1].isEmpty() && f[4].isEmpty())
                        || !(f[7].isEmpty() || f[7].matches("[1-9]\\d{0,9}"))) {
                    return null;
                }
                String[] range = f[5].split("\\.\\.");
                int min = Integer.parseInt(range[0]);
                int max = Integer.parseInt(range[1]);
                if (found && !plausible(Integer.parseInt(f[1]), Integer.parseInt(f[4]), min, max)) {
                    return null;
                }
                return new Outcome(f[0], f[7].isEmpty() ? 0 : Integer.parseInt(f[7]), found,
                        found ? Integer.parseInt(f[1]) : 0, found ? Integer.parseInt(f[4]) : 0, min, max,
                        !(min == 0 && max == 255), found ? null : "", f[2], Double.parseDouble(f[3]));
            }
            boolean six = f.length == 6 && f[4].matches("\\d{1,5}") && f[5].matches("\\d{1,5}\\.\\.\\d{1,5}");
            if ((f.length != 4 && !six) || !f[1].matches("\\d{1,3}") || !f[3].matches("\\d+\\.\\d")) {
                return null;
            }
            int bin = Integer.parseInt(f[1]);
            if (bin > 255) {
                return null;
            }
            if (!six) {
                return new Outcome(f[0], 0, true, bin, bin, 0, 255, false, null, f[2], Double.parseDouble(f[3]));
            }
            String[] range = f[5].split("\\.\\.");
            int min = Integer.parseInt(range[0]);
            int max = Integer.parseInt(range[1]);
            if (!plausible(Integer.parseInt(f[4]), bin, min, max)) {
                return null;
            }
            return new Outcome(f[0], 0, true, Integer.parseInt(f[4]), bin, min, max, !(min == 0 && max == 255),
                    null, f[2], Double.parseDouble(f[3]));
        } catch (NumberFormatException e) {
            return null;
        }
    }

    /** A level and bin that a run could have written: the bin a level, the level within MIN..MAX. */
    private static boolean plausible(int level, int bin, int min, int max) {
        return bin <= 255 && min <= max && level >= min && level <= max && max <= 65535;
    }

    /** The batch table's row: input, level (or "none"), milliseconds. */
    String tableRow() {
        return String.format(Locale.ROOT, "%-40s %5s %10s", name(), found ? String.valueOf(level) : "none",
                Cli.millis(ms));
    }

    /** The batch table's heading. */
    static String tableHeading() {
        return String.format(Locale.ROOT, "%-40s %5s %10s", "file", "level", "ms");
    }
}
