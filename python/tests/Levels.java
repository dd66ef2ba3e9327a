import java.io.File;
import javax.imageio.ImageIO;
import org.pellwick.EntropyThreshold;

/** The Java API's threshold of each file, in its units: java -cp pellwick.jar Levels.java FILE... */
public final class Levels {
    public static void main(String[] args) throws Exception {
        for (String file : args) {
            System.out.println(EntropyThreshold.selectValue(ImageIO.read(new File(file))));
        }
    }
}
