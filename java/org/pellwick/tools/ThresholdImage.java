package org.pellwick.tools;

import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.PrintStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import org.pellwick.EntropyThreshold;
import org.pellwick.GrayImage;

/** Thresholds image files: see {@link #USAGE}. */
public final class ThresholdImage {
    static final String USAGE = String.join("\n",
            "usage: ThresholdImage [options] INPUT [OUTPUT]",
            "       ThresholdImage --out-dir DIR [options] [INPUT...]",
            "       ThresholdImage --merge LIST OUT",
            "       ThresholdImage --demo | --help | --version",
            "",
            "Reads INPUT (PNG, JPEG, BMP, GIF, TIFF; - for standard input), builds its",
            "co-occurrence matrix (each pixel with its right and its lower neighbour),",
            "chooses the threshold level N in START..END (default 0..255), prints",
            "'INPUT: threshold N' and, given OUTPUT, writes the two-level image there:",
            "levels above N white, the others black. OUTPUT's extension picks the format",
            "(.png, .tif/.tiff, .bmp, .gif; none: PNG; JPEG is refused, being lossy);",
            "- writes PNG to standard output (the level line then goes to standard error).",
            "8-bit gray images keep their levels; 16-bit ones are binned into 256 levels over",
            "their own minimum..maximum, and N is then also given in their units",
            "('threshold 2007 (bin 81 of 1024..4095)'); colour becomes gray by the ITU-R",
            "BT.601 weights 0.299 R + 0.587 G + 0.114 B, rounded.",
            "",
            "  --range START END  candidate levels, 0 <= START <= END <= 255",
            "  --dark             the objects are darker than their background: levels at",
            "                     or below N become white",
            "  --compare FILE     also write the input and the result side by side",
            "  --json             one JSON object per input on standard output: input,",
            "                     level, output, ms; or input and error",
            "  --verbose          the scan's progress text, a line per candidate level",
            "  --plot FILE        the score of every level over the image's histogram, the",
            "                     chosen level marked, as .svg or .png",
            "  --max-pixels N     refuse images of more pixels (default: 100 million, less",
            "                     with a small heap)",
            "",
            "Batch (--out-dir): every INPUT into DIR/NAME.png; a line per finished file on",
            "standard output, a progress bar on standard error when that is a terminal.",
            "  --out-dir DIR      where the results go",
            "  --list FILE        also the inputs listed in FILE, one per line (- for stdin)",
            "  --shard K/N        only inputs K, K+N, K+2N, ... of the whole list (0 <= K < N)",
            "  --results FILE     append 'input<TAB>level<TAB>output<TAB>ms<TAB>value<TAB>MIN..MAX'",
            "                     as each file ends (value: the level in the image's units)",
            "  --resume           skip inputs whose output exists and whose line is in --results",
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
            "Exit status: 0 done, 1 some batch inputs failed, 2 an error.");

    private ThresholdImage() {}

    /** What the command line asks for. */
    enum Mode { HELP, VERSION, DEMO, SINGLE, BATCH, MERGE }

    /** The command line, checked. */
    record Options(Mode mode, ImageFiles.Choice choice, Path compare, Path plot, long maxPixels,
            boolean verbose, boolean json, Batch.Settings batch, List<String> operands) {
        /** A mode that takes no other option. */
        static Options alone(Mode mode, List<String> operands) {
            return new Options(mode, null, null, null, 0, false, false, null, operands);
        }
    }

    public static void main(String[] args) {
        Cli.main("ThresholdImage", () -> run(args));
    }

    /** Runs the command; returns the exit status (0 all done, 1 some batch inputs failed). */
    public static int run(String[] args) throws Cli.Failure {
        Options o = parse(args);
        return switch (o.mode()) {
            case HELP -> {
                System.out.println(USAGE);
                yield 0;
            }
            case VERSION -> {
                String version = EntropyThreshold.class.getPackage().getImplementationVersion();
                System.out.println("pellwick " + (version != null ? version : "(not run from its jar)"));
                yield 0;
            }
            case DEMO -> demo();
            case MERGE -> Batch.merge(o.operands().get(0), Cli.path(o.operands().get(1)));
            case BATCH -> Batch.run(o.batch(), o.operands(), o.choice(), o.maxPixels());
            case SINGLE -> single(o);
        };
    }

    /** One INPUT: its level printed, and OUTPUT (and --compare) written if named. */
    private static int single(Options o) throws Cli.Failure {
        String name = o.operands().get(0);
        String outputName = o.operands().size() > 1 ? o.operands().get(1) : null;
        boolean toStdout = "-".equals(outputName);
        Path input = name.equals("-") ? null : Cli.path(name);
        Path output = outputName == null || toStdout ? null : Cli.outputPath(outputName);
        if (input != null) {
            refuseOverwriting(input, output, o.compare());
        }
        // Every output's format, folder and kind checked before any work.
        for (Path file : new Path[] {output, o.compare()}) {
            if (file != null) {
                ImageFiles.format(file);
                ImageFiles.target(file);
            }
        }
        if (o.plot() != null) {
            ScorePlot.svg(o.plot());
            ImageFiles.target(o.plot());
        }
        // Messages go where the image does not.
        PrintStream report = toStdout ? System.err : System.out;
        long begin = System.nanoTime();
        try {
            if (input != null) {
                ImageFiles.protectInputs(Set.of(ImageFiles.fileKey(input)));
            }
            GrayImage image = input != null ? ImageFiles.read(input, o.maxPixels())
                    : ImageFiles.read(System.in, "-", o.maxPixels());
            int[][] matrix = ImageFiles.matrix(image, name);
            int bin = ImageFiles.level(matrix, o.choice(), o.verbose());
            ImageFiles.Level level = ImageFiles.Level.of(image, bin);
            BufferedImage result = image.twoLevel(bin, o.choice().dark());
            List<ImageFiles.Output> outputs = new ArrayList<>();
            if (output != null) {
                outputs.add(new ImageFiles.Output(result, output));
            }
            if (o.compare() != null) {
                outputs.add(new ImageFiles.Output(ImageFiles.beside(image, result), o.compare()));
            }
            if (o.plot() != null) {
                ScorePlot.write(ScorePlot.Data.of(name, image, matrix, level), o.plot());
            }
            if (toStdout) {
                writeToStdout(result);
            }
            ImageFiles.writeImages(outputs);
            double ms = (System.nanoTime() - begin) / 1e6;
            // After the progress text, which ends in a carriage return.
            report.print((o.verbose() ? "\r" : "") + (o.json()
                    ? Cli.json("input", name, "level", level.value(), "bin", bin, "output", outputName, "ms", ms)
                    : name + ": " + level.describe()) + "\n");
            report.flush();
            return 0;
        } catch (Cli.Failure e) {
            if (o.json()) {
                report.println(Cli.json("input", name, "error", e.getMessage()));
                report.flush();
            }
            throw e;
        }
    }

    private static void writeToStdout(BufferedImage result) throws Cli.Failure {
        // Encoded whole first, so that a failure writes nothing.
        ByteArrayOutputStream png = new ByteArrayOutputStream();
        try {
            ImageFiles.encode(result, ImageFiles.Format.PNG, png, Path.of("-"));
            System.out.write(png.toByteArray());
            System.out.flush();
        } catch (IOException e) {
            throw new Cli.Failure("-: cannot be written (" + Cli.reason(e) + ")");
        }
        if (System.out.checkError()) {
            throw new Cli.Failure("standard output: cannot be written");
        }
    }

    static Options parse(String[] args) throws Cli.Failure {
        if (args.length == 0) {
            throw new Cli.Failure("no INPUT; usage: ThresholdImage [options] INPUT [OUTPUT]"
                    + " (--help for more, --demo for an example)");
        }
        if (args.length == 1 && (args[0].equals("-h") || args[0].equals("--help"))) {
            return Options.alone(Mode.HELP, List.of());
        }
        if (args.length == 1 && args[0].equals("--version")) {
            return Options.alone(Mode.VERSION, List.of());
        }
        if (args.length == 1 && args[0].equals("--demo")) {
            return Options.alone(Mode.DEMO, List.of());
        }
        if (args[0].equals("--merge")) {
            if (args.length != 3) {
                throw Cli.usage("--merge takes LIST and OUT");
            }
            return Options.alone(Mode.MERGE, List.of(args[1], args[2]));
        }
        int start = 0;
        int end = 255;
        boolean dark = false;
        boolean verbose = false;
        boolean json = false;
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
        for (int i = 0; i < args.length; i++) {
            String arg = args[i];
            switch (arg) {
                case "--range" -> {
                    start = Cli.integer(value(args, ++i, arg), "START", 0, 255);
                    end = Cli.integer(value(args, ++i, arg), "END", 0, 255);
                    if (start > end) {
                        throw Cli.usage("bad range " + start + ".." + end + ": START is above END");
                    }
                }
                case "--dark" -> dark = true;
                case "--verbose" -> verbose = true;
                case "--json" -> json = true;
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
                        throw Cli.usage("unknown option " + arg);
                    }
                    operands.add(arg);
                }
            }
        }
        ImageFiles.Choice choice = new ImageFiles.Choice(start, end, dark);
        // Every processor by default: images are independent, and the scan runs on its caller's thread.
        int pool = threads != null ? threads
                : Math.min(Batch.MAX_THREADS, Runtime.getRuntime().availableProcessors());
        long limit = maxPixels != null ? maxPixels : ImageFiles.defaultMaxPixels(pool);
        if (outDir == null) {
            for (String[] batchOnly : new String[][] {{"--threads", threads == null ? null : ""},
                    {"--list", list}, {"--shard", shards == 1 ? null : ""},
                    {"--results", results == null ? null : ""}, {"--resume", resume ? "" : null},
                    {"--keep-tree", keepTree == null ? null : ""}, {"--plot-dir", plotDir == null ? null : ""}}) {
                if (batchOnly[1] != null) {
                    throw Cli.usage(batchOnly[0] + " goes with --out-dir");
                }
            }
            if (operands.isEmpty() || operands.size() > 2) {
                throw Cli.usage("expected INPUT and an optional OUTPUT, got " + operands.size()
                        + " operands");
            }
            if (verbose && operands.size() == 2 && operands.get(1).equals("-")) {
                throw Cli.usage("--verbose would mix the progress text into the image on standard output");
            }
            return new Options(Mode.SINGLE, choice, compare, plot, limit, verbose, json, null, operands);
        }
        if (compare != null) {
            throw Cli.usage("--compare takes one INPUT, not --out-dir");
        }
        if (verbose) {
            throw Cli.usage("--verbose takes one INPUT, not --out-dir");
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
        return new Options(Mode.BATCH, choice, null, null, limit, false, json,
                new Batch.Settings(outDir, list, shard, shards, results, resume, pool, json, keepTree, plotDir),
                operands);
    }

    private static String value(String[] args, int i, String option) throws Cli.Failure {
        if (i >= args.length) {
            throw Cli.usage(option + " needs a value");
        }
        return args[i];
    }

    /** Refuses, before anything is written, an output that would replace an input or another output. */
    static void refuseOverwriting(Path input, Path output, Path compare) throws Cli.Failure {
        if (output != null && ImageFiles.sameFile(input, output)) {
            throw new Cli.Failure(output + ": is the input; refusing to overwrite it");
        }
        if (compare != null && ImageFiles.sameFile(input, compare)) {
            throw new Cli.Failure(compare + ": is the input; refusing to overwrite it");
        }
        if (compare != null && output != null && ImageFiles.sameFile(output, compare)) {
            throw new Cli.Failure(compare + ": is also OUTPUT");
        }
    }

    /** The bundled sample: copied into ./pellwick-sample/ and thresholded there, with its progress text. */
    static int demo() throws Cli.Failure {
        Path dir = Path.of("pellwick-sample");
        Path input = dir.resolve("sample.png");
        try (InputStream in = ThresholdImage.class.getResourceAsStream("/pellwick/sample.png")) {
            if (in == null) {
                throw new Cli.Failure("the sample image is missing from the jar");
            }
            byte[] png = in.readAllBytes();
            Files.createDirectories(dir);
            ImageFiles.writeBytes(png, input);
        } catch (IOException e) {
            throw new Cli.Failure(dir + ": cannot be created (" + Cli.reason(e) + ")");
        }
        Path output = dir.resolve("sample-threshold.png");
        Path compare = dir.resolve("sample-compare.png");
        GrayImage image = ImageFiles.read(input, ImageFiles.defaultMaxPixels(1));
        int level = ImageFiles.level(ImageFiles.matrix(image, input.toString()),
                new ImageFiles.Choice(0, 255, false), true);
        BufferedImage result = image.twoLevel(level);
        ImageFiles.writeImages(List.of(new ImageFiles.Output(result, output),
                new ImageFiles.Output(ImageFiles.beside(image, result), compare)));
        System.out.print("\rsample.png: threshold " + level + "\n");
        System.out.println("wrote " + input + " (input), " + output + " (result) and " + compare
                + " (side by side)");
        return 0;
    }
}
