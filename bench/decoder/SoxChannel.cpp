// SPDX-License-Identifier: Apache-2.0
#include "decoder/SoxChannel.h"

#include "decoder/DecoderRun.h"

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace talu::bench {

namespace {

// sox with these arguments, no shell between: file names stay names.
void runSox(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::string program = "sox";
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "sox", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot run sox: install it (scripts/setup.sh)");
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("sox failed on the line");
}

}  // namespace

std::vector<float> throughSox(const SoxChannel& channel, const std::vector<float>& line, int& rate,
                              const std::string& work)
{
    const std::string in = work + "/sox-in.wav", coded = work + "/sox-coded." + channel.extension,
                      out = work + "/sox-out.wav";
    writeWav(in, line, rate);
    // -R: sox's dither and codecs repeat themselves, so that a condition
    // hears the same line in every run.
    std::vector<std::string> args = {"-V1", "-R", in};
    args.insert(args.end(), channel.formatArgs.begin(), channel.formatArgs.end());
    args.push_back(coded);
    args.insert(args.end(), channel.effectArgs.begin(), channel.effectArgs.end());
    runSox(args);
    runSox({"-V1", "-R", coded, "-e", "signed-integer", "-b", "16", out});
    std::vector<float> back = readSound(out, rate);
    for (const std::string& f : {in, coded, out}) std::filesystem::remove(f);
    return back;
}

}  // namespace talu::bench
