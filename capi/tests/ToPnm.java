import java.awt.image.BufferedImage;
import java.awt.image.Raster;
import java.io.BufferedOutputStream;
import java.io.DataOutputStream;
import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import javax.imageio.ImageIO;

/**
 * The pixels of an image as the tool reads them, as PGM or PPM for the C
 * examples: 8- and 16-bit gray samples as they are, colour as 8-bit RGB.
 *
 * <pre>
 *   java ToPnm.java IN.png OUT.pnm
 *   java ToPnm.java --deepen IN.png OUT16.png|OUT16.tif [OFFSET SCALE]
 *       (a 16-bit image of an 8-bit one: OFFSET + SCALE * v + a little noise;
 *       by default 1000 + 11 v, 12 bits' worth)
 * </pre>
 */
public final class ToPnm {
    public static void main(String[] args) throws IOException {
        if (args[0].equals("--deepen")) {
            Raster in = ImageIO.read(new File(args[1])).getRaster();
            int offset = args.length > 3 ? Integer.parseInt(args[3]) : 1000;
            int scale = args.length > 4 ? Integer.parseInt(args[4]) : 11;
            BufferedImage out = new BufferedImage(in.getWidth(), in.getHeight(), BufferedImage.TYPE_USHORT_GRAY);
            for (int y = 0; y < in.getHeight(); y++) {
                for (int x = 0; x < in.getWidth(); x++) {
                    int v = offset + in.getSample(x, y, 0) * scale + (x * 7 + y * 3) % 16;
                    out.getRaster().setSample(x, y, 0, Math.min(65535, v));
                }
            }
            ImageIO.write(out, args[2].endsWith(".tif") ? "tiff" : "png", new File(args[2]));
            return;
        }
        BufferedImage image = ImageIO.read(new File(args[0]));
        int w = image.getWidth();
        int h = image.getHeight();
        boolean gray = image.getColorModel().getNumComponents() == 1;
        int bits = image.getColorModel().getComponentSize(0);
        try (DataOutputStream out = new DataOutputStream(new BufferedOutputStream(new FileOutputStream(args[1])))) {
            out.writeBytes((gray ? "P5" : "P6") + "\n" + w + " " + h + "\n" + (gray && bits > 8 ? 65535 : 255) + "\n");
            for (int y = 0; y < h; y++) {
                for (int x = 0; x < w; x++) {
                    if (gray && bits > 8) {
                        out.writeShort(image.getRaster().getSample(x, y, 0));
                    } else if (gray) {
                        out.writeByte(image.getRaster().getSample(x, y, 0));
                    } else {
                        int rgb = image.getRGB(x, y);
                        out.writeByte(rgb >> 16);
                        out.writeByte(rgb >> 8);
                        out.writeByte(rgb);
                    }
                }
            }
        }
    }
}
