#include "player.h"

#include <stdio.h>
#include <sys/resource.h>

#include <string>

/* The counts in the stats file and the look as it is now (each setting
 * by its option's name), replaced whole so that a reader never sees half
 * of it. */
void WriteStats(struct Player *player)
{
    player->statsWanted = false;
    const char *path = player->options.statsPath;
    if (path == NULL)
        return;
    const std::string pending = std::string(path) + ".new";
    FILE *file = fopen(pending.c_str(), "w");
    if (file == NULL)
        return;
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
            player->layout.rows, player->depth == COLOURS_24BIT ? 24 : 8);
    for (const struct Setting &setting : LOOK_SETTINGS)
        fprintf(file, "%s %d\n", setting.option, SettingValue(&player->run.look, &setting));
    if (fclose(file) == 0)
        rename(pending.c_str(), path);
}
