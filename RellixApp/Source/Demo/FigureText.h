// Plain words for the figures the main job prints: counts with the right
// plural, a loss that duplicates can make negative, a sound level in dBFS,
// and the video's stalls.
//
// Any thread.
#pragma once

#include <cstdint>
#include <string>

// "1 conversation", "2 conversations", "no conversations".
std::string FigureTextCount(int64_t count, const std::string& one, const std::string& many);
// "3 lost"; a cumulative loss below zero (more packets came than were
// sent: copies) as "0 lost (2 came twice)".
std::string FigureTextLost(int64_t lost);
// A full-range level (0 to 32767, the largest sample) as "peak -15.3
// dBFS"; 0 is "silent" and a negative (unknown) level "level unknown".
std::string FigureTextLevel(int level);
// How often a picture stayed too long: "no stalls", "2 stalls over 3
// frames (1 over 150 ms late)".
std::string FigureTextStalls(int overThreeFrames, int overLate);
