/*
 * Defines the globals of track.h; each coordinate array starts with END_MARK in element 0 and
 * zeros after it.
 */
#include "game/track.h"

namespace kvr {

int16_t edge_x[TRACK_CAPACITY] = {END_MARK};
int16_t edge_y[TRACK_CAPACITY] = {END_MARK};
int16_t edge_z[TRACK_CAPACITY] = {END_MARK};
StartPoseData StartPose{};
char course_file_name[13] = {};
char record_file_name[13] = {};
int16_t point_x[POINT_CAPACITY] = {END_MARK};
int16_t point_y[POINT_CAPACITY] = {END_MARK};

}  // namespace kvr
