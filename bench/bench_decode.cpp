// Source decoders' cost per 720x480 frame (the picture in 24-bit RGB, as the encoder takes
// it): raw I420 and YUY2, Motion-JPEG, DV, MPEG-4 ASP with B-frames and H.264, each on a
// clip avigen codes with the libraries' own encoders. Frames per second = 1 / time per
// iteration. HuffYUV clips are written by ffmpeg from its test card (an input in another
// codec, never our output). And the audio decoders' cost per second of 48 kHz stereo sound.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "avi/avi_file.h"
#include "avigen/avi_desc.h"
#include "avigen/coded_frames.h"
#include "common/fourcc_text.h"
#include "decode/audio_decoder.h"
#include "decode/video_decoder.h"

namespace {

using namespace zentrova::decode;

constexpr uint32_t kClipFrames = 24;

avigen::AviDesc clip(const char* fourcc) {
    avigen::AviDesc d;
    d.video.width = 720;
    d.video.height = 480;
    d.video.rate = 30000;
    d.video.scale = 1001;
    d.video.frames = kClipFrames;
    d.video.compression = zentrova::fourcc_code(fourcc);
    return d;
}

void BM_DecodeFrame(benchmark::State& state, const char* fourcc) {
    const avigen::AviDesc d = clip(fourcc);
    std::vector<std::vector<uint8_t>> chunks;
    for (uint32_t n = 0; n < kClipFrames; ++n) chunks.push_back(avigen::coded_frame(d, n));
    DecoderChoice choice = choose_video_decoder({d.video.compression, 720, 480, 24});
    if (!choice.decoder) {
        state.SkipWithError(choice.refusal.c_str());
        return;
    }
    VideoDecoder& decoder = *choice.decoder;
    std::vector<uint8_t> pixels(720 * 3 * 480);
    const PictureTarget target{pixels.data(), 720 * 3};
    size_t n = 0;
    for (auto _ : state) {
        if (decoder.in_order()) {
            // Chunks in order, pictures as they come; the clip starts over at its end.
            while (!decoder.receive(target)) {
                if (n == chunks.size()) {
                    decoder.finish();
                    if (decoder.receive(target)) break;
                    decoder.restart();
                    n = 0;
                }
                (void)decoder.send(chunks[n++]);
            }
        } else {
            (void)decoder.decode(chunks[n++ % chunks.size()], target);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(BM_DecodeFrame, I420, "I420")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeFrame, YUY2, "YUY2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeFrame, MJPG, "MJPG")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeFrame, DV, "dvsd")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeFrame, XVID, "XVID")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeFrame, H264, "H264")->Unit(benchmark::kMillisecond);

// `as_yuv`: the picture as Y'CbCr planes, the form the encoder takes from a YUV source.
void BM_DecodeHuffyuv(benchmark::State& state, const char* pix_fmt, const char* pred, bool as_yuv) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("zentrova_bench_huffyuv_" + std::to_string(::getpid()) + ".avi"))
                                 .string();
    const std::string make = std::string("ffmpeg -nostdin -v error -y -f lavfi -i ") +
                             "testsrc2=size=720x480:rate=30000/1001 -vf noise=alls=8:allf=t " +
                             "-frames:v " + std::to_string(kClipFrames) + " -c:v huffyuv -pred " +
                             pred + " -pix_fmt " + pix_fmt + " " + path;
    if (std::system(make.c_str()) != 0) {
        state.SkipWithError("ffmpeg could not write the HuffYUV clip");
        return;
    }
    auto opened = zentrova::avi::AviFile::open(path);
    std::filesystem::remove(path);
    if (!opened) {
        state.SkipWithError(opened.error.c_str());
        return;
    }
    zentrova::avi::AviFile& avi = *opened.file;
    std::vector<std::vector<uint8_t>> chunks(kClipFrames);
    std::string why;
    for (uint32_t n = 0; n < kClipFrames; ++n) (void)avi.read_chunk(0, n, chunks[n], why);
    const auto* format = avi.video_format(0);
    DecoderChoice choice = choose_video_decoder(
        {format->header.compression, 720, 480, format->header.bit_count, format->extra});
    if (!choice.decoder) {
        state.SkipWithError(choice.refusal.c_str());
        return;
    }
    std::vector<uint8_t> pixels(720 * 3 * 480);
    YuvPicture yuv;
    const PictureTarget target{pixels.data(), 720 * 3, as_yuv ? &yuv : nullptr};
    size_t n = 0;
    for (auto _ : state) {
        (void)choice.decoder->decode(chunks[n++ % chunks.size()], target);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(BM_DecodeHuffyuv, Yuy2MedianToYuv, "yuv422p", "median", true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeHuffyuv, Yuy2MedianToRgb, "yuv422p", "median", false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeHuffyuv, Rgb24Gradient, "rgb24", "plane", false)
    ->Unit(benchmark::kMillisecond);

// One second of stereo 16-bit PCM turned into the coding's bytes needs an encoder; the PCM
// forms and ADPCM decode bytes of any value, which is all a speed figure needs.
void BM_DecodeAudioSecond(benchmark::State& state, uint16_t tag, uint16_t channels, uint16_t bits,
                          uint16_t block, size_t bytes_per_second) {
    std::vector<uint8_t> record(18, 0);
    const AudioCoding coding{tag, channels, 48000, block, bits, record};
    AudioDecoderChoice choice = choose_audio_decoder(coding);
    if (!choice.decoder) {
        state.SkipWithError(choice.refusal.c_str());
        return;
    }
    std::vector<uint8_t> bytes(bytes_per_second);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + 7);
    std::vector<int16_t> out;
    for (auto _ : state) {
        out.clear();
        for (size_t at = 0; at < bytes.size(); at += 4096)
            (void)choice.decoder->decode(std::span<const uint8_t>(bytes).subspan(
                                             at, std::min<size_t>(4096, bytes.size() - at)),
                                         out);
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK_CAPTURE(BM_DecodeAudioSecond, Pcm24, kWavePcm, 2, 24, 6, 48000 * 6)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeAudioSecond, Pcm51Downmix, kWavePcm, 6, 16, 12, 48000 * 12)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeAudioSecond, MsAdpcm, kWaveMsAdpcm, 2, 4, 2048, 48000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeAudioSecond, ImaAdpcm, kWaveImaAdpcm, 2, 4, 2048, 48000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
