// The loaded course: track arrays, start pose, file names and the control
// point storage shared by the editor and the course map.
#pragma once

#include <cstdint>

namespace kvr {

constexpr int TRACK_CAPACITY = 999;
constexpr int EDGES_PER_POINT = 6;
constexpr int16_t END_MARK = 0x7FFF;
constexpr int WORLD_SCALE = 52;
constexpr int ROAD_HALF_WIDTH = 9;
constexpr int BARRIER_OFFSET = 15;
constexpr int BARRIER_HEIGHT = 120;
constexpr int POINT_CAPACITY = 200;

enum EdgeEntry {
    EDGE_ROAD_RIGHT = 0,
    EDGE_ROAD_LEFT = 1,
    EDGE_BARRIER_RIGHT_FOOT = 2,
    EDGE_BARRIER_RIGHT_TOP = 3,
    EDGE_BARRIER_LEFT_FOOT = 4,
    EDGE_BARRIER_LEFT_TOP = 5,
};

// TrackEdges
extern int16_t edge_x[TRACK_CAPACITY];
extern int16_t edge_y[TRACK_CAPACITY];
extern int16_t edge_z[TRACK_CAPACITY];

struct StartPoseData {
    int16_t x, y, z, pitch, heading, lean;
};
extern StartPoseData StartPose;

extern char course_file_name[13];
extern char record_file_name[13];

extern int16_t point_x[POINT_CAPACITY];
extern int16_t point_y[POINT_CAPACITY];

}  // namespace kvr
