/*
 * Holds the fixed list of track-input choices and looks one up by id. all builds the table once as
 * a function-local static; find scans it in table order and returns a pointer into it.
 */
#include "processor/TrackConfig.h"

#include <cstring>

const std::vector<TrackConfig::Choice>& TrackConfig::all()
{
    // Each order maps produced channel k to input channel order[k]. The film rows take the film
    // layout, the layout of the matching SMPTE-to-film row. For 5.1, L C R Ls Rs LFE with { 0, 2,
    // 1, 5, 3, 4 } gives L R C LFE Ls Rs. The 7.1.4 rows keep channels 8 to 11 in place.
    static const std::vector<Choice> table {
        { "asIs",           "As it comes in",      0, {},                                       nullptr,                                    0 },
        { "stereo",         "Stereo",              2, {},                                       "L R",                                      0 },
        { "film51ToSMPTE",  "5.1 Film → SMPTE",    6, { 0, 2, 1, 5, 3, 4 },                     "L R C LFE Ls Rs",                          1 },
        { "smpte51ToFilm",  "5.1 SMPTE → Film",    6, { 0, 2, 1, 4, 5, 3 },                     "L C R Ls Rs LFE",                          1 },
        { "film71ToSMPTE",  "7.1 Film → SMPTE",    8, { 0, 2, 1, 7, 3, 4, 5, 6 },               "L R C LFE Lss Rss Lsr Rsr",                2 },
        { "smpte71ToFilm",  "7.1 SMPTE → Film",    8, { 0, 2, 1, 4, 5, 6, 7, 3 },               "L C R Lss Rss Lsr Rsr LFE",                2 },
        { "film714ToSMPTE", "7.1.4 Film → SMPTE", 12, { 0, 2, 1, 7, 3, 4, 5, 6, 8, 9, 10, 11 }, "L R C LFE Lss Rss Lsr Rsr Ltf Rtf Ltr Rtr", 3 },
        { "smpte714ToFilm", "7.1.4 SMPTE → Film", 12, { 0, 2, 1, 4, 5, 6, 7, 3, 8, 9, 10, 11 }, "L C R Lss Rss Lsr Rsr LFE Ltf Rtf Ltr Rtr", 3 },
    };
    return table;
}

const TrackConfig::Choice* TrackConfig::find (const char* id)
{
    // Matching is exact and case-sensitive: "Stereo" does not find "stereo". id must not be null.
    for (auto& choice : all())
        if (std::strcmp (choice.id, id) == 0)
            return &choice;

    return nullptr;
}
