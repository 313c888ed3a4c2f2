#include "player.h"

#include <stdio.h>
#include <sys/resource.h>

#include <string>

/* The counts in the stats file and the look as it is now (each setting
 * by its option's name), replaced whole so that a reader never sees half
 * of it. */
int WriteStats(struct Player *player)
{
    player->statsWanted = false;
    const char *path = player->options.statsPath;
    if (path == NULL)
        return 0;
    const std::string pending = std::string(path) + ".new";
    FILE *file = fopen(pending.c_str(), "w");
    if (file == NULL)
        return -1;
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    const long long cpu = (long long)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 +
                          usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    fprintf(file,
            "steps %lld\nshown %lld\npresents %lld\ndropped %lld\nbytes %lld\nwrites %lld\n"
            "whole_bytes %lld\ncpu_us %lld\nclock_us %lld\npaused %d\npending %d\ncolumns %d\nrows %d\ncolours %d\n",
            (long long)player->run.steps, player->shownStep, player->presents, player->dropped, player->bytes,
            player->writes, player->wholeBytes, cpu, (long long)(Now() / 1000),
            player->paused ? 1 : 0,
            Sending(player) || player->presentWanted ? 1 : 0, player->layout.columns,
            player->layout.rows, player->depth == COLOURS_24BIT ? 24 : player->depth == COLOURS_256 ? 8
                                 : player->depth == COLOURS_16    ? 4 : 0);
    for (const struct Setting &setting : LOOK_SETTINGS)
        fprintf(file, "%s %d\n", setting.option, SettingValue(&player->run.look, &setting));
    const bool written = !ferror(file);
    if (fclose(file) != 0 || !written) {
        remove(pending.c_str());
        return -1;
    }
    return rename(pending.c_str(), path);
}
