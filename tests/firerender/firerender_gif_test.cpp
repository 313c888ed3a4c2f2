/* The GIFs that firerender writes, read back with giflib and compared pixel
 * for pixel with the engine's own surfaces for the same seed: every frame,
 * every enlarged pixel, the picture's top line being the surface's last row,
 * and each colour through the GIF's colour table.
 *
 * usage: firerender_gif_tests FIRERENDER [gtest options]
 */
#include "fire.h"
#include "fire_internal.h"
#include "checksum.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char *firerender;

struct Result {
    int status;  // the exit code, or -1 when a signal ended it
    std::string out;
};

Result RunFirerender(const std::vector<std::string> &args)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {-1, "pipe failed"};
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char *> argv{const_cast<char *>(firerender)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(firerender, argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    Result result{-1, ""};
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        result.out.append(buffer, (size_t)n);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    return result;
}

class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/firerender_gif_XXXXXX";
        path_ = mkdtemp(pattern) ? pattern : "";
    }
    ~TempDir()
    {
        if (!path_.empty())
            std::filesystem::remove_all(path_);
    }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

/* The frames as the engine computes them, from a fresh start. */
std::vector<std::vector<uint8_t>> EngineFrames(uint32_t seed, int frames)
{
    static uint8_t surface[FIRE_SURFACE_BYTES];
    memset(surface, 0, sizeof surface);
    ResetFireEngine();
    InitFire(surface);
    SeedFire(seed);
    std::vector<std::vector<uint8_t>> result;
    for (int i = 0; i < frames; i++) {
        UpdateFire();
        result.emplace_back(surface, surface + sizeof surface);
    }
    return result;
}

struct GifCloser {
    void operator()(GifFileType *gif) const { DGifCloseFile(gif, nullptr); }
};
using Gif = std::unique_ptr<GifFileType, GifCloser>;

struct Case {
    uint32_t seed;
    int frames;
    int scale;
};

void CheckGif(const Case &c)
{
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string file = dir.path() + "/fire.gif";
    const Result run = RunFirerender({"--seed", std::to_string(c.seed), "--frames",
                                      std::to_string(c.frames), "--scale",
                                      std::to_string(c.scale), "--gif", file, "--checksum"});
    ASSERT_EQ(run.status, 0);

    const auto expected = EngineFrames(c.seed, c.frames);

    // The engine run here is the one firerender made: same hashes.
    std::istringstream lines(run.out);
    std::string line;
    int counted = 0;
    while (std::getline(lines, line)) {
        ASSERT_LT(counted, c.frames) << "more checksum lines than frames";
        char hash[17];
        snprintf(hash, sizeof hash, "%016llx",
                 (unsigned long long)Fnv1a64(expected[counted].data(), FIRE_SURFACE_BYTES));
        ASSERT_EQ(line, std::to_string(counted + 1) + " " + hash);
        counted++;
    }
    ASSERT_EQ(counted, c.frames);

    std::ifstream raw(file, std::ios::binary);
    char signature[6] = {};
    raw.read(signature, sizeof signature);
    EXPECT_EQ(std::string(signature, sizeof signature), "GIF89a");

    int error = 0;
    Gif gif(DGifOpenFileName(file.c_str(), &error));
    ASSERT_NE(gif, nullptr) << GifErrorString(error);
    ASSERT_EQ(DGifSlurp(gif.get()), GIF_OK) << GifErrorString(gif->Error);

    const int width = WIDTH * c.scale, height = HEIGHT * c.scale;
    ASSERT_EQ(gif->SWidth, width);
    ASSERT_EQ(gif->SHeight, height);
    const ColorMapObject *map = gif->SColorMap;
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->ColorCount, PALETTE_SIZE);
    ASSERT_EQ(gif->ImageCount, c.frames);

    // Loops forever: NETSCAPE2.0, sub-block 1, loop count 0.
    const SavedImage &first = gif->SavedImages[0];
    bool loops = false;
    for (int i = 0; i + 1 < first.ExtensionBlockCount; i++) {
        const ExtensionBlock &app = first.ExtensionBlocks[i];
        const ExtensionBlock &data = first.ExtensionBlocks[i + 1];
        if (app.Function == APPLICATION_EXT_FUNC_CODE && app.ByteCount == 11 &&
            memcmp(app.Bytes, "NETSCAPE2.0", 11) == 0 && data.Function == CONTINUE_EXT_FUNC_CODE &&
            data.ByteCount == 3 && data.Bytes[0] == 1 && data.Bytes[1] == 0 && data.Bytes[2] == 0)
            loops = true;
    }
    EXPECT_TRUE(loops) << "no NETSCAPE2.0 block that loops forever before the first frame";

    for (int f = 0; f < c.frames; f++) {
        SCOPED_TRACE("frame " + std::to_string(f + 1));
        const SavedImage &image = gif->SavedImages[f];
        GraphicsControlBlock control;
        ASSERT_EQ(DGifSavedExtensionToGCB(gif.get(), f, &control), GIF_OK);
        EXPECT_EQ(control.DelayTime, 4) << "25 frames a second";
        EXPECT_EQ(control.TransparentColor, NO_TRANSPARENT_COLOR);
        ASSERT_EQ(image.ImageDesc.Left, 0);
        ASSERT_EQ(image.ImageDesc.Top, 0);
        ASSERT_EQ(image.ImageDesc.Width, width);
        ASSERT_EQ(image.ImageDesc.Height, height);
        ASSERT_EQ(image.ImageDesc.ColorMap, nullptr) << "a frame with its own colour table";
        ASSERT_FALSE(image.ImageDesc.Interlace);

        const std::vector<uint8_t> &surface = expected[f];
        long wrong = 0;
        for (int row = 0; row < height; row++) {
            const int y = HEIGHT - 1 - row / c.scale;
            for (int col = 0; col < width; col++) {
                const int x = col / c.scale;
                const GifColorType shown = map->Colors[image.RasterBits[row * width + col]];
                const uint8_t *pixel = &surface[(size_t)(y * WIDTH + x) * BPP];
                if (shown.Blue == pixel[0] && shown.Green == pixel[1] && shown.Red == pixel[2])
                    continue;
                if (wrong++ == 0)
                    ADD_FAILURE() << "picture (" << col << ", " << row << ") is #" << std::hex
                                  << (shown.Red << 16 | shown.Green << 8 | shown.Blue)
                                  << ", the surface's (" << std::dec << x << ", " << y
                                  << ") is #" << std::hex
                                  << (pixel[2] << 16 | pixel[1] << 8 | pixel[0]);
            }
        }
        ASSERT_EQ(wrong, 0) << "pixels that differ from the surface";
    }
}

TEST(FirerenderGif, FramesAreTheEngineSurfacesPixelForPixel)
{
    std::random_device device;
    const uint32_t randomSeed = device();
    const Case cases[] = {
        {1, 40, 1},
        {randomSeed, 30, 2},
        {4294967295u, 12, 5},
        {0, 3, 16},  // the largest picture, 3200 x 1600
        {7, 1, 1},   // a single frame, all black
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed) + ", " + std::to_string(c.frames) +
                     " frames, scale " + std::to_string(c.scale));
        CheckGif(c);
        if (HasFatalFailure())
            return;
    }
}

}  // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        fprintf(stderr, "usage: firerender_gif_tests FIRERENDER [gtest options]\n");
        return 2;
    }
    firerender = argv[1];
    return RUN_ALL_TESTS();
}
