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

// A program (the first word) with its arguments, no shell between: file
// names stay names.
void run(std::vector<std::string> command)
{
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (std::string& a : command) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot run " + command[0] + ": install it (scripts/setup.sh)");
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(command[0] + " failed on the line");
}

void runSox(const std::vector<std::string>& args)
{
    std::vector<std::string> command = {"sox"};
    command.insert(command.end(), args.begin(), args.end());
    run(std::move(command));
}

// The outside codec's program: its own arguments, then `from` and `to`.
void runCodec(std::vector<std::string> command, const std::string& from, const std::string& to)
{
    command.push_back(from);
    command.push_back(to);
    run(std::move(command));
}

}  // namespace

std::vector<float> throughSox(const SoxChannel& channel, const std::vector<float>& line, int& rate,
                              const std::string& work)
{
    const std::string in = work + "/sox-in.wav", coded = work + "/sox-coded." + channel.extension,
                      out = work + "/sox-out.wav";
    writeWav(in, line, rate);
    if (!channel.encoder.empty()) {
        const std::string decoded = work + "/sox-decoded.wav";
        runCodec(channel.encoder, in, coded);
        runCodec(channel.decoder, coded, decoded);
        runSox({"-V1", "-R", decoded, "-e", "signed-integer", "-b", "16", out});
        std::filesystem::remove(decoded);
    } else {
        // -R: sox's dither and codecs repeat themselves, so that a condition
        // hears the same line in every run.
        std::vector<std::string> args = {"-V1", "-R", in};
        args.insert(args.end(), channel.formatArgs.begin(), channel.formatArgs.end());
        args.push_back(coded);
        args.insert(args.end(), channel.effectArgs.begin(), channel.effectArgs.end());
        runSox(args);
        runSox({"-V1", "-R", coded, "-e", "signed-integer", "-b", "16", out});
    }
    std::vector<float> back = readSound(out, rate);
    for (const std::string& f : {in, coded, out}) std::filesystem::remove(f);
    return back;
}

}  // namespace talu::bench
