package org.pellwick.tools;

import java.awt.BasicStroke;
import java.awt.Color;
import java.awt.Font;
import java.awt.FontMetrics;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.geom.Line2D;
import java.awt.geom.Path2D;
import java.awt.geom.Rectangle2D;
import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.file.Path;
import java.util.Locale;
import org.pellwick.EntropyThreshold;
import org.pellwick.GrayImage;

/**
 * Why a level won: the score of every level, the image's histogram beneath
 * on the same axis, and the chosen level marked; as SVG (text, no fonts
 * needed) or PNG, by the file's extension. The layout is drawn once, on
 * either canvas.
 */
final class ScorePlot {
    private ScorePlot() {}

    static final int WIDTH = 800;
    static final int HEIGHT = 520;
    private static final int LEFT = 80;
    private static final int RIGHT = 20;
    private static final int SCORES_TOP = 60;
    private static final int SCORES_BOTTOM = 330;
    private static final int BARS_TOP = 360;
    private static final int BARS_BOTTOM = 470;
    private static final Color CURVE = new Color(0x1f4e9c);
    private static final Color BARS = new Color(0x8c8c8c);
    private static final Color MARK = new Color(0xd62728);
    private static final Color INK = new Color(0x222222);

    /**
     * What is drawn: the scores and the histogram of one image (or stack), its
     * outcome, and the image whose units label the axis.
     */
    record Data(double[] scores, long[] histogram, Outcome outcome, GrayImage image) {
        /** The plot of an input's first choice: its page's, or its stack's. */
        static Data of(Pipeline.Result result, Outcome outcome) {
            return new Data(EntropyThreshold.scores(result.matrices().get(0)), result.histogram(), outcome,
                    result.choices().get(0).image());
        }
    }

    /** A plot's file: .svg or .png, in any case; anything else is refused. */
    static boolean svg(Path file) throws Cli.Failure {
        String name = file.getFileName() == null ? "" : file.getFileName().toString().toLowerCase(Locale.ROOT);
        if (name.endsWith(".svg")) {
            return true;
        }
        if (name.endsWith(".png")) {
            return false;
        }
        throw new Cli.Failure(file + ": a plot is an .svg or a .png file");
    }

    /** The plot as a file to write, with the other files of its input ({@link ImageFiles#writeAll}). */
    static SafeWrites.Pending file(Data data, Path file) throws Cli.Failure {
        if (svg(file)) {
            Svg svg = new Svg();
            draw(data, svg);
            return SafeWrites.Pending.of(svg.finish().getBytes(java.nio.charset.StandardCharsets.UTF_8), file);
        }
        BufferedImage image = new BufferedImage(WIDTH, HEIGHT, BufferedImage.TYPE_INT_RGB);
        Graphics2D g = image.createGraphics();
        try {
            draw(data, new Java2d(g));
        } catch (RuntimeException | Error e) {
            // Headless Java draws text with the system's fonts.
            throw new Cli.Failure(file + ": cannot be drawn (" + Cli.reason(e) + "; a PNG plot needs"
                    + " fonts, such as Debian's fonts-dejavu-core; an .svg plot needs none)");
        } finally {
            g.dispose();
        }
        ByteArrayOutputStream png = new ByteArrayOutputStream();
        try {
            OutputFormats.encode(java.util.List.of(image), OutputFormats.Format.PNG, png, file, null);
        } catch (IOException e) {
            throw new Cli.Failure(file + ": cannot be written (" + Cli.reason(e) + ")");
        }
        return SafeWrites.Pending.of(png.toByteArray(), file);
    }

    /** The drawing operations the layout needs. */
    private interface Canvas {
        void fill(double x, double y, double w, double h, Color c);
        void line(double x1, double y1, double x2, double y2, Color c, double width);
        void curve(double[] x, double[] y, Color c);
        /** Text with its baseline at y; anchor -1 left, 0 middle, 1 right. */
        void text(double x, double y, String s, int size, int anchor, Color c);
    }

    private static double x(int level) {
        return LEFT + (WIDTH - LEFT - RIGHT) * level / 255.0;
    }

    private static void draw(Data d, Canvas c) {
        c.fill(0, 0, WIDTH, HEIGHT, Color.WHITE);
        Outcome level = d.outcome();
        c.text(WIDTH / 2.0, 28, level.line(), 16, 0, INK);

        double top = 0;
        for (double s : d.scores()) {
            top = Math.max(top, s);
        }
        top = top > 0 ? top : 1;
        double[] xs = new double[256];
        double[] ys = new double[256];
        for (int t = 0; t < 256; t++) {
            xs[t] = x(t);
            ys[t] = SCORES_BOTTOM - (SCORES_BOTTOM - SCORES_TOP) * Math.max(0, d.scores()[t]) / top;
        }
        for (double f : new double[] {0, 0.5, 1}) {
            double y = SCORES_BOTTOM - (SCORES_BOTTOM - SCORES_TOP) * f;
            c.line(LEFT - 5, y, WIDTH - RIGHT, y, f == 0 ? INK : new Color(0xe0e0e0), 1);
            c.text(LEFT - 8, y + 4, String.format(Locale.ROOT, "%.3f", top * f), 11, 1, INK);
        }
        c.text(10, SCORES_TOP - 14, "score", 12, -1, INK);
        c.curve(xs, ys, CURVE);

        long most = 1;
        for (long n : d.histogram()) {
            most = Math.max(most, n);
        }
        double barWidth = (WIDTH - LEFT - RIGHT) / 256.0;
        for (int v = 0; v < 256; v++) {
            double h = (BARS_BOTTOM - BARS_TOP) * d.histogram()[v] / (double) most;
            if (h > 0) {
                c.fill(x(v) - barWidth / 2, BARS_BOTTOM - h, barWidth, h, BARS);
            }
        }
        c.line(LEFT - 5, BARS_BOTTOM, WIDTH - RIGHT, BARS_BOTTOM, INK, 1);
        c.text(10, BARS_TOP - 8, "pixels", 12, -1, INK);
        for (int t : new int[] {0, 64, 128, 192, 255}) {
            c.line(x(t), BARS_BOTTOM, x(t), BARS_BOTTOM + 5, INK, 1);
            // In the image's units: where level t's values begin.
            int value = t == 0 || !level.binned() ? d.image().value(t) : d.image().value(t - 1) + 1;
            c.text(x(t), BARS_BOTTOM + 19, String.valueOf(t == 0 ? level.min() : value), 11, 0, INK);
        }
        c.text(WIDTH / 2.0, HEIGHT - 12, level.binned()
                ? "value (256 bins of " + level.min() + ".." + level.max() + ")" : "gray level", 12, 0, INK);

        if (level.found()) {
            double mark = x(level.bin());
            c.line(mark, SCORES_TOP - 8, mark, BARS_BOTTOM, MARK, 1.5);
            c.text(mark + 4, SCORES_TOP - 12, String.valueOf(level.level()), 12, -1, MARK);
        }
    }

    /** SVG text; everything outside printable ASCII escaped as a character reference. */
    private static final class Svg implements Canvas {
        private final StringBuilder out = new StringBuilder(String.format(Locale.ROOT,
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + Provenance.SVG_COMMENT + "\n<svg xmlns=\"http://www.w3.org/2000/svg\""
                + " width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" font-family=\"sans-serif\">\n",
                WIDTH, HEIGHT, WIDTH, HEIGHT));

        private static String rgb(Color c) {
            return String.format(Locale.ROOT, "#%06x", c.getRGB() & 0xFFFFFF);
        }

        private static String n(double v) {
            return String.format(Locale.ROOT, "%.2f", v);
        }

        @Override
        public void fill(double x, double y, double w, double h, Color c) {
            out.append("<rect x=\"").append(n(x)).append("\" y=\"").append(n(y)).append("\" width=\"")
                    .append(n(w)).append("\" height=\"").append(n(h)).append("\" fill=\"").append(rgb(c))
                    .append("\"/>\n");
        }

        @Override
        public void line(double x1, double y1, double x2, double y2, Color c, double width) {
            out.append("<line x1=\"").append(n(x1)).append("\" y1=\"").append(n(y1)).append("\" x2=\"")
                    .append(n(x2)).append("\" y2=\"").append(n(y2)).append("\" stroke=\"").append(rgb(c))
                    .append("\" stroke-width=\"").append(n(width)).append("\"/>\n");
        }

        @Override
        public void curve(double[] x, double[] y, Color c) {
            out.append("<polyline class=\"scores\" fill=\"none\" stroke=\"").append(rgb(c))
                    .append("\" stroke-width=\"1.5\" points=\"");
            for (int i = 0; i < x.length; i++) {
                out.append(i == 0 ? "" : " ").append(n(x[i])).append(',').append(n(y[i]));
            }
            out.append("\"/>\n");
        }

        @Override
        public void text(double x, double y, String s, int size, int anchor, Color c) {
            out.append("<text x=\"").append(n(x)).append("\" y=\"").append(n(y)).append("\" font-size=\"")
                    .append(size).append("\" fill=\"").append(rgb(c)).append("\" text-anchor=\"")
                    .append(anchor < 0 ? "start" : anchor == 0 ? "middle" : "end").append("\">");
            s.codePoints().forEach(p -> {
                if (p == '<' || p == '>' || p == '&' || p == '"' || p < 0x20 || p > 0x7E) {
                    out.append("&#").append(p < 0x20 ? 0xFFFD : p).append(';');
                } else {
                    out.append((char) p);
                }
            });
            out.append("</text>\n");
        }

        String finish() {
            return out.append("</svg>\n").toString();
        }
    }

    private static final class Java2d implements Canvas {
        private final Graphics2D g;

        Java2d(Graphics2D g) {
            this.g = g;
            g.setRenderingHint(RenderingHints.KEY_ANTIALIASING, RenderingHints.VALUE_ANTIALIAS_ON);
            g.setRenderingHint(RenderingHints.KEY_TEXT_ANTIALIASING, RenderingHints.VALUE_TEXT_ANTIALIAS_ON);
        }

        @Override
        public void fill(double x, double y, double w, double h, Color c) {
            g.setColor(c);
            g.fill(new Rectangle2D.Double(x, y, w, h));
        }

        @Override
        public void line(double x1, double y1, double x2, double y2, Color c, double width) {
            g.setColor(c);
            g.setStroke(new BasicStroke((float) width));
            g.draw(new Line2D.Double(x1, y1, x2, y2));
        }

        @Override
        public void curve(double[] x, double[] y, Color c) {
            Path2D.Double path = new Path2D.Double();
            path.moveTo(x[0], y[0]);
            for (int i = 1; i < x.length; i++) {
                path.lineTo(x[i], y[i]);
            }
            g.setColor(c);
            g.setStroke(new BasicStroke(1.5f));
            g.draw(path);
        }

        @Override
        public void text(double x, double y, String s, int size, int anchor, Color c) {
            g.setFont(new Font(Font.SANS_SERIF, Font.PLAIN, size));
            FontMetrics m = g.getFontMetrics();
            double width = m.stringWidth(s);
            g.setColor(c);
            g.drawString(s, (float) (x - (anchor < 0 ? 0 : anchor == 0 ? width / 2 : width)), (float) y);
        }
    }
}
