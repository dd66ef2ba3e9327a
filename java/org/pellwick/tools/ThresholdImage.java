package org.pellwick.tools;

import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.PrintStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.pellwick.GrayImage;
import org.pellwick.GrayRule;

/** Thresholds image files: see {@link #USAGE}. */
public final class ThresholdImage {
    /** The help text; "%s" is the command as typed. */
    static final String USAGE = String.join("\n",
            "usage: %s [options] INPUT [OUTPUT]",
            "       %s --out-dir DIR [options] [INPUT|FOLDER...]",
            "       %s --merge LIST OUT",
            "       %s --demo | --help | --version",
            "",
            "Reads INPUT (PNG, JPEG, BMP, GIF, TIFF; - for standard input), builds its",
            "co-occurrence matrix (each pixel with its right and its lower neighbour),",
            "chooses the threshold level N, prints 'INPUT: threshold N' and, given OUTPUT,",
            "writes the mask there: levels above N white (the objects), the others black.",
            "OUTPUT's extension picks the format (.png, .tif/.tiff, .bmp, .gif; none: PNG;",
            "JPEG is refused, being lossy); - writes PNG to standard output (not to a",
            "terminal; the level line then goes to standard error). An existing OUTPUT is",
            "replaced only if this tool wrote it (PNG and TIFF outputs are marked), or",
            "with --force. Outputs keep the input's resolution.",
            "",
            "8-bit gray images keep their levels; gray images above 8 bits are binned into",
            "256 levels over a value range (--values), and N is given in their units",
            "('threshold 2007 (bin 81 of 1024..4095)'); colour becomes gray by --gray.",
            "When no level scores above zero (a flat image, no pairs of pixels) the line",
            "says 'INPUT: no threshold (REASON)', a warning goes to standard error, the",
            "mask is all background, and the exit status stays 0 (1 with --strict).",
            "Each page of a multi-page TIFF gets its level ('scan.tif[2]: threshold 114')",
            "and a page of the mask, which must then be a TIFF.",
            "",
            "  --range START END  candidate levels, in the image's units (default: all)",
            "  --values RANGE     the values that images above 8 bits bin over: min..max",
            "                     (default: the image's own), full (the type's: 0..65535),",
            "                     LO..HI (values outside go to the end levels), or",
            "                     pLO..pHI (percentiles, e.g. p0.1..p99.9: hot pixels",
            "                     cannot move it)",
            "  --gray RULE        colour to gray: bt601 (default: 0.299 R + 0.587 G +",
            "                     0.114 B, rounded), bt709, mean ((R + G + B) / 3), red,",
            "                     green or blue",
            "  --dark             the objects are darker than their background: levels at",
            "                     or below N become white",
            "  --stack            one level for all pages of a TIFF, from their pooled pairs",
            "  --mask-values V    0,1 or 0,255: the mask as 8-bit gray with these values",
            "                     (default: one bit a pixel)",
            "  --force            replace an existing OUTPUT that this tool did not write",
            "  --strict           exit status 1 when an input has no threshold",
            "  --compare FILE     also write the input and the result side by side",
            "  --json             one JSON object per input (per page) on standard output:",
            "                     input, page (of a multi-page TIFF), found, level (null",
            "                     when not found), bin, min, max, reason (when not found),",
            "                     output, ms; or input and error",
            "  --verbose          a line per image on standard error: size, pages, levels,",
            "                     the outcome and the time",
            "  --plot FILE        the score of every level over the image's histogram, the",
            "                     chosen level marked, as .svg or .png",
            "  --max-pixels N     refuse images of more pixels, all pages together",
            "                     (default: 100 million, less with a small heap)",
            "  --                 the arguments after it are files, even if they begin with -",
            "Every option with a value also takes the form --option=VALUE",
            "(--range=START..END).",
            "",
            "Batch (--out-dir): every INPUT into DIR/NAME.png; a FOLDER is walked for images",
            "(hidden files skipped, links out of it not followed), each into DIR/<its path",
            "below FOLDER>. A line per finished file on standard output, a progress bar on",
            "standard error when that is a terminal.",
            "  --out-dir DIR      where the results go",
            "  --format FORMAT    png (default) or tif: the outputs' format",
            "  --suffix TEXT      DIR/NAME<TEXT>.png, such as _mask",
            "  --list FILE        also the inputs listed in FILE, one per line (- for stdin)",
            "  --shard K/N        only inputs K, K+N, K+2N, ... of the whole list (0 <= K < N)",
            "  --results FILE     append a row per input (a row per page) as each file ends:",
            "                     input, level, output, ms, bin, MIN..MAX, found, page",
            "                     (tab-separated; level and bin empty when not found)",
            "  --resume           skip inputs whose output exists and whose row is in --results",
            "  --threads N        images thresholded at once, 1.." + Batch.MAX_THREADS
                    + " (default: the number of processors)",
            "  --plot-dir PLOTS   each input's plot (see --plot) into PLOTS/NAME.svg",
            "  --keep-tree ROOT   each input into DIR/<its path below ROOT>, folders made as",
            "                     needed (a/x.jpg and b/x.jpg no longer clash); an input",
            "                     outside ROOT is refused",
            "",
            "--merge LIST OUT: the results of a batch split into shards (OUT/results-K.tsv)",
            "merged into OUT/results.tsv in LIST's order; the inputs not done are listed,",
            "and the exit status is then 1.",
            "",
            "--demo copies the bundled sample image into ./pellwick-sample/ and thresholds it.",
            "Exit status: 0 done, 1 some batch inputs failed (or, with --strict, had no",
            "threshold), 2 an error.");

    /** The help text for the command as typed. */
    static String usage() {
        return USAGE.replace("%s", Cli.command());
    }

    private ThresholdImage() {}

    /** What the command line asks for. */
    enum Mode { HELP, VERSION, DEMO, SINGLE, BATCH, MERGE }

    /** The command line, checked. */
    record Options(Mode mode, Pipeline.Settings settings, Path compare, Path plot, long maxPixels,
            boolean verbose, boolean json, boolean force, boolean strict, Batch.Settings batch,
            List<String> operands) {
        /** A mode that takes no other option. */
        static Options alone(Mode mode, List<String> operands) {
            return new Options(mode, Pipeline.Settings.DEFAULT, null, null, 0, false, false, false, false, null,
                    operands);
        }
    }

    public static void main(String[] args) {
        Cli.main(Cli.toolName(), () -> run(args));
    }

    /** Runs the command; returns the exit status (0 all done, 1 some batch inputs failed). */
    public static int run(String[] args) throws Cli.Failure {
        Options o = parse(args);
        return switch (o.mode()) {
            case HELP -> {
                Cli.say(usage());
                yield 0;
            }
            case VERSION -> {
                Cli.say("pellwick " + Provenance.version());
                yield 0;
            }
            case DEMO -> demo();
            case MERGE -> Batch.merge(o.operands().get(0), Cli.path(o.operands().get(1)));
            case BATCH -> Batch.run(o.batch(), o.operands(), o);
            case SINGLE -> single(o);
        };
    }

    /** One INPUT: its level printed, and OUTPUT (and --compare) written if named. */
    private static int single(Options o) throws Cli.Failure {
        String name = o.operands().get(0);
        String outputName = o.operands().size() > 1 ? o.operands().get(1) : null;
        boolean toStdout = "-".equals(outputName);
        // Messages go where the image does not.
        PrintStream report = toStdout ? System.err : System.out;
        try {
            return single(o, name, outputName, toStdout, report);
        } catch (Cli.Failure e) {
            if (o.json()) {
                report.println(Cli.json("input", name, "error", e.getMessage()));
                report.flush();
            }
            throw e;
        }
    }

    private static int single(Options o, String name, String outputName, boolean toStdout, PrintStream report)
            throws Cli.Failure {
        Path input = name.equals("-") ? null : Cli.path(name);
        Path output = outputName == null || toStdout ? null : Cli.outputPath(outputName);
        if (input != null && Files.isDirectory(input)) {
            throw new Cli.Failure(input + ": is a directory; with --out-dir DIR every image in it is done");
        }
        if (toStdout && Cli.stdoutIsTerminal()) {
            throw new Cli.Failure("standard output is a terminal, which image data would garble;"
                    + " redirect it (> mask.png) or name OUTPUT");
        }
        if (input != null) {
            refuseOverwriting(input, output, o.compare(), o.plot());
        }
        // Every output's format, folder, kind and owner checked before any work.
        for (Path file : new Path[] {output, o.compare()}) {
            if (file != null) {
                OutputFormats.format(file);
                Provenance.checkReplaceable(SafeWrites.target(file), file, o.force());
            }
        }
        if (o.plot() != null) {
            ScorePlot.svg(o.plot());
            Provenance.checkReplaceable(SafeWrites.target(o.plot()), o.plot(), o.force());
        }
        long begin = System.nanoTime();
        SafeWrites writes = new SafeWrites(input != null ? Set.of(SafeWrites.fileKey(input)) : Set.of());
        ImageFiles.Decoded decoded = input != null ? ImageFiles.load(input, o.maxPixels(), o.settings().gray())
                : ImageFiles.load(System.in, "-", o.maxPixels(), o.settings().gray());
        Pipeline.Result result = Pipeline.run(name, decoded, o.settings());
        if (toStdout && decoded.pageCount() > 1) {
            throw new Cli.Failure("-: the input has " + decoded.pageCount() + " pages, which only a TIFF"
                    + " holds; name a .tif OUTPUT");
        }
        List<OutputFormats.Output> outputs = new ArrayList<>();
        if (output != null) {
            outputs.add(new OutputFormats.Output(result.masks(), output, result.resolution()));
        }
        if (o.compare() != null) {
            List<BufferedImage> pages = new ArrayList<>();
            for (int p = 0; p < result.pages().size(); p++) {
                pages.add(OutputFormats.beside(result.pages().get(p), result.masks().get(p)));
            }
            outputs.add(new OutputFormats.Output(pages, o.compare(), result.resolution()));
        }
        List<SafeWrites.Pending> files = new ArrayList<>();
        for (OutputFormats.Output out : outputs) {
            OutputFormats.format(out.file(), out.pages().size());
            files.add(SafeWrites.Pending.of(out));
        }
        if (o.plot() != null) {
            files.add(ScorePlot.file(ScorePlot.Data.of(result, result.outcomes(name, outputName, 0).get(0)),
                    o.plot()));
        }
        // Standard output written before any file is in place: if it fails, nothing new is left.
        writes.writeAll(files, o.force(), toStdout ? () -> writeToStdout(result.masks().get(0),
                result.resolution()) : null);
        double ms = (System.nanoTime() - begin) / 1e6;
        for (Outcome outcome : result.outcomes(name, outputName, ms)) {
            report.println(o.json() ? outcome.json() : outcome.line());
            if (!outcome.found()) {
                warn(outcome);
            }
        }
        report.flush();
        if (o.verbose()) {
            verbose(name, result, ms);
        }
        return o.strict() && result.anyNotFound() ? 1 : 0;
    }

    /** The warning on standard error for an input without a threshold. */
    static void warn(Outcome outcome) {
        System.err.println(Cli.toolName() + ": warning: " + outcome.line());
        System.err.flush();
    }

    /** The --verbose line of an input, on standard error. */
    static void verbose(String name, Pipeline.Result result, double ms) {
        GrayImage first = result.pages().get(0);
        long found = result.choices().stream().filter(Pipeline.Choice::found).count();
        System.err.println(Cli.toolName() + ": " + name + ": " + first.width() + " x " + first.height() + " pixels"
                + (result.pages().size() > 1 ? ", " + result.pages().size() + " pages" : "")
                + (first.binned() ? ", values " + first.minValue() + ".." + first.maxValue() + " in 256 bins"
                        : ", 8-bit levels")
                + ", " + found + " of " + result.choices().size() + " level" + (result.choices().size() == 1 ? "" : "s")
                + " found, " + Cli.millis(ms) + " ms");
        System.err.flush();
    }

    private static void writeToStdout(BufferedImage result, Resolution resolution) throws Cli.Failure {
        // Encoded whole first, so that a failure writes nothing.
        ByteArrayOutputStream png = new ByteArrayOutputStream();
        try {
            OutputFormats.encode(List.of(result), OutputFormats.Format.PNG, png, Path.of("-"), resolution);
            System.out.write(png.toByteArray());
            System.out.flush();
        } catch (IOException e) {
            throw new Cli.Failure("-: cannot be written (" + Cli.reason(e) + ")");
        }
        if (System.out.checkError()) {
            throw new Cli.Failure(Cli.STDOUT_LOST);
        }
    }

    /** The options that take a value, and how many. */
    private static final Map<String, Integer> VALUES = Map.ofEntries(
            Map.entry("--range", 2), Map.entry("--compare", 1),
            Map.entry("--max-pixels", 1), Map.entry("--out-dir", 1),
            Map.entry("--list", 1), Map.entry("--shard", 1),
            Map.entry("--results", 1), Map.entry("--keep-tree", 1),
            Map.entry("--plot", 1), Map.entry("--plot-dir", 1),
            Map.entry("--threads", 1), Map.entry("--values", 1),
            Map.entry("--gray", 1), Map.entry("--format", 1),
            Map.entry("--suffix", 1), Map.entry("--mask-values", 1));

    /**
     * The arguments with --option=VALUE split in two (--range=A..B in three),
     * and the operands after -- marked as such: null stands for "--".
     */
    private static List<String> split(String[] args) throws Cli.Failure {
        List<String> out = new ArrayList<>();
        boolean options = true;
        for (int i = 0; i < args.length; i++) {
            String arg = args[i];
            if (options && arg.equals("--")) {
                options = false;
                out.add(null);
                continue;
            }
            int eq = arg.indexOf('=');
            if (options && arg.startsWith("--") && eq > 2) {
                String name = arg.substring(0, eq);
                String value = arg.substring(eq + 1);
                Integer count = VALUES.get(name);
                if (count == null) {
                    throw Cli.usage((arg.substring(0, eq).matches("--[a-z-]+") && isFlag(name)
                            ? name + " takes no value" : "unknown option " + name));
                }
                out.add(name);
                if (count == 2) {
                    String[] two = value.split("\\.\\.|,", -1);
                    if (two.length != 2) {
                        throw Cli.usage(name + "= takes START..END, not '" + value + "'");
                    }
                    out.add(two[0]);
                    out.add(two[1]);
                } else {
                    out.add(value);
                }
                continue;
            }
            if (options && VALUES.containsKey(arg)) {
                out.add(arg);
                // The values, however they begin (a file named -x, a suffix -mask).
                for (int k = 0; k < VALUES.get(arg) && i + 1 < args.length; k++) {
                    out.add(args[++i]);
                }
                continue;
            }
            out.add(arg);
        }
        return out;
    }

    private static boolean isFlag(String name) {
        return List.of("--dark", "--verbose", "--json", "--stack", "--force", "--strict", "--resume",
                "--demo", "--help", "--version").contains(name);
    }

    static Options parse(String[] raw) throws Cli.Failure {
        if (raw.length == 0) {
            throw new Cli.Failure("no INPUT; usage: " + Cli.command() + " [options] INPUT [OUTPUT]"
                    + " (--help for more, --demo for an example)");
        }
        if (raw.length == 1 && (raw[0].equals("-h") || raw[0].equals("--help"))) {
            return Options.alone(Mode.HELP, List.of());
        }
        if (raw.length == 1 && raw[0].equals("--version")) {
            return Options.alone(Mode.VERSION, List.of());
        }
        if (raw.length == 1 && raw[0].equals("--demo")) {
            return Options.alone(Mode.DEMO, List.of());
        }
        if (raw[0].equals("--merge")) {
            if (raw.length != 3) {
                throw Cli.usage("--merge takes LIST and OUT");
            }
            return Options.alone(Mode.MERGE, List.of(raw[1], raw[2]));
        }
        List<String> args = split(raw);
        Integer start = null;
        Integer end = null;
        boolean dark = false;
        boolean verbose = false;
        boolean json = false;
        boolean stack = false;
        boolean force = false;
        boolean strict = false;
        Values values = Values.MIN_MAX;
        GrayRule gray = GrayRule.BT601;
        Pipeline.MaskValues maskValues = Pipeline.MaskValues.BITS;
        String format = null;
        String suffix = "";
        Path compare = null;
        Long maxPixels = null;
        Path outDir = null;
        String list = null;
        int shard = 0;
        int shards = 1;
        Path results = null;
        boolean resume = false;
        Integer threads = null;
        Path keepTree = null;
        Path plot = null;
        Path plotDir = null;
        List<String> operands = new ArrayList<>();
        boolean options = true;
        for (int i = 0; i < args.size(); i++) {
            String arg = args.get(i);
            if (arg == null) {
                options = false;
                continue;
            }
            if (!options) {
                operands.add(arg);
                continue;
            }
            switch (arg) {
                case "--range" -> {
                    start = Cli.integer(value(args, ++i, arg), "START", 0, Pipeline.Settings.TOP);
                    end = Cli.integer(value(args, ++i, arg), "END", 0, Pipeline.Settings.TOP);
                    if (start > end) {
                        throw Cli.usage("bad range " + start + ".." + end + ": START is above END");
                    }
                }
                case "--dark" -> dark = true;
                case "--verbose" -> verbose = true;
                case "--json" -> json = true;
                case "--stack" -> stack = true;
                case "--force" -> force = true;
                case "--strict" -> strict = true;
                case "--values" -> values = Values.parse(value(args, ++i, arg));
                case "--gray" -> {
                    try {
                        gray = GrayRule.named(value(args, ++i, arg));
                    } catch (IllegalArgumentException e) {
                        throw Cli.usage("--gray: " + e.getMessage());
                    }
                }
                case "--mask-values" -> maskValues = Pipeline.MaskValues.parse(value(args, ++i, arg));
                case "--format" -> {
                    format = value(args, ++i, arg);
                    if (!format.equals("png") && !format.equals("tif")) {
                        throw Cli.usage("--format takes png or tif, not '" + format + "'");
                    }
                }
                case "--suffix" -> {
                    suffix = value(args, ++i, arg);
                    if (suffix.contains("/") || suffix.contains(java.io.File.separator) || suffix.contains("\0")
                            || suffix.chars().anyMatch(c -> c < 0x20)) {
                        throw Cli.usage("--suffix is part of a file name: no folder separator or control"
                                + " character");
                    }
                }
                case "--compare" -> compare = Cli.outputPath(value(args, ++i, arg));
                case "--max-pixels" -> maxPixels = (long) Cli.integer(value(args, ++i, arg), arg, 1,
                        Integer.MAX_VALUE);
                case "--out-dir" -> outDir = Cli.path(value(args, ++i, arg));
                case "--list" -> list = value(args, ++i, arg);
                case "--shard" -> {
                    String text = value(args, ++i, arg);
                    String[] kn = text.split("/", -1);
                    try {
                        shard = Integer.parseInt(kn[0]);
                        shards = kn.length == 2 ? Integer.parseInt(kn[1]) : -1;
                    } catch (NumberFormatException e) {
                        shards = -1;
                    }
                    if (shards < 1 || shard < 0 || shard >= shards) {
                        throw Cli.usage("--shard takes K/N with 0 <= K < N, not '" + text + "'");
                    }
                }
                case "--results" -> results = Cli.outputPath(value(args, ++i, arg));
                case "--resume" -> resume = true;
                case "--keep-tree" -> keepTree = Cli.path(value(args, ++i, arg));
                case "--plot" -> plot = Cli.outputPath(value(args, ++i, arg));
                case "--plot-dir" -> plotDir = Cli.path(value(args, ++i, arg));
                case "--threads" -> threads = Cli.integer(value(args, ++i, arg), arg, 1, Batch.MAX_THREADS);
                case "--help", "-h", "--version", "--demo", "--merge" ->
                        throw Cli.usage(arg + " goes alone");
                default -> {
                    if (arg.startsWith("-") && arg.length() > 1) {
                        throw Cli.usage("unknown option " + arg + " (a file whose name begins with -"
                                + " goes after --)");
                    }
                    operands.add(arg);
                }
            }
        }
        Pipeline.Settings settings = new Pipeline.Settings(start == null ? 0 : start,
                end == null ? Pipeline.Settings.TOP : end, start != null, dark, values, gray, stack, maskValues);
        // Every processor by default: images are independent, and the scan runs on its caller's thread.
        int pool = threads != null ? threads
                : Math.min(Batch.MAX_THREADS, Runtime.getRuntime().availableProcessors());
        long limit = maxPixels != null ? maxPixels : ImageFiles.defaultMaxPixels(pool);
        if (outDir == null) {
            for (String[] batchOnly : new String[][] {{"--threads", threads == null ? null : ""},
                    {"--list", list}, {"--shard", shards == 1 ? null : ""},
                    {"--results", results == null ? null : ""}, {"--resume", resume ? "" : null},
                    {"--keep-tree", keepTree == null ? null : ""}, {"--plot-dir", plotDir == null ? null : ""},
                    {"--format", format}, {"--suffix", suffix.isEmpty() ? null : ""}}) {
                if (batchOnly[1] != null) {
                    throw Cli.usage(batchOnly[0] + " goes with --out-dir");
                }
            }
            if (operands.isEmpty()) {
                throw Cli.usage("expected INPUT and an optional OUTPUT, got no operand");
            }
            if (operands.size() > 2) {
                throw Cli.usage("expected INPUT and an optional OUTPUT, got " + operands.size()
                        + " operands; for many inputs, --out-dir DIR");
            }
            return new Options(Mode.SINGLE, settings, compare, plot, limit, verbose, json, force, strict, null,
                    operands);
        }
        if (compare != null) {
            throw Cli.usage("--compare takes one INPUT, not --out-dir");
        }
        if (plot != null) {
            throw Cli.usage("--plot takes one INPUT; a batch has --plot-dir");
        }
        if (resume && results == null) {
            throw Cli.usage("--resume needs --results");
        }
        if (operands.isEmpty() && list == null) {
            throw Cli.usage("--out-dir needs INPUT files or --list");
        }
        return new Options(Mode.BATCH, settings, null, null, limit, verbose, json, force, strict,
                new Batch.Settings(outDir, list, shard, shards, results, resume, pool, json, keepTree, plotDir,
                        "tif".equals(format) ? "tif" : "png", suffix),
                operands);
    }

    private static String value(List<String> args, int i, String option) throws Cli.Failure {
        if (i >= args.size() || args.get(i) == null) {
            throw Cli.usage(option + " needs a value");
        }
        return args.get(i);
    }

    /** Refuses, before anything is written, an output that would replace an input or another output. */
    static void refuseOverwriting(Path input, Path output, Path compare, Path plot) throws Cli.Failure {
        Path[] files = {output, compare, plot};
        String[] names = {"OUTPUT", "--compare", "--plot"};
        for (int i = 0; i < files.length; i++) {
            if (files[i] == null) {
                continue;
            }
            if (SafeWrites.sameFile(input, files[i])) {
                throw new Cli.Failure(files[i] + ": is the input; refusing to overwrite it");
            }
            for (int k = 0; k < i; k++) {
                if (files[k] != null && SafeWrites.sameFile(files[k], files[i])) {
                    throw new Cli.Failure(files[i] + ": is also " + names[k]);
                }
            }
        }
    }

    /** The bundled sample: copied into ./pellwick-sample/ and thresholded there. */
    static int demo() throws Cli.Failure {
        Path dir = Path.of("pellwick-sample");
        Path input = dir.resolve("sample.png");
        SafeWrites writes = new SafeWrites(Set.of());  // the sample's name is no temporary file's
        try (InputStream in = ThresholdImage.class.getResourceAsStream("/pellwick/sample.png")) {
            if (in == null) {
                throw new Cli.Failure("the sample image is missing from the jar");
            }
            byte[] png = in.readAllBytes();
            Files.createDirectories(dir);
            // A copy of the sample from an earlier demo is left as it is.
            if (!(Files.isRegularFile(input) && Arrays.equals(Files.readAllBytes(input), png))) {
                writes.writeBytes(png, input, false);
            }
        } catch (IOException e) {
            throw new Cli.Failure(dir + ": cannot be created (" + Cli.reason(e) + ")");
        }
        Path output = dir.resolve("sample-threshold.png");
        Path compare = dir.resolve("sample-compare.png");
        ImageFiles.Decoded decoded = ImageFiles.load(input, ImageFiles.defaultMaxPixels(1), GrayRule.BT601);
        Pipeline.Result result = Pipeline.run(input.toString(), decoded, Pipeline.Settings.DEFAULT);
        BufferedImage mask = result.masks().get(0);
        OutputFormats.writeImages(writes, List.of(new OutputFormats.Output(List.of(mask), output, result.resolution()),
                new OutputFormats.Output(List.of(OutputFormats.beside(result.pages().get(0), mask)), compare,
                        result.resolution())), false);
        System.out.println(result.outcomes("sample.png", output.toString(), 0).get(0).line());
        System.out.println("wrote " + input + " (input), " + output + " (result) and " + compare
                + " (side by side)");
        return 0;
    }
}
