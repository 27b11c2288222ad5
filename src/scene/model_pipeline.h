// The model pipeline: model transform, the race camera's view transform,
// perspective projection, painter's ordering of face groups, back-face
// culling and polygon submission; and the projection and near-plane
// clipping of single edges that the track renderer builds its road and
// wall polygons from.
//
// Spaces: model space (x right, y up, z to the rear); world space (x east,
// z north, y down); view space (x right, y down, z depth); screen (the race
// view is 640 x 200 with its axis at (320, 100), the menus 640 x 400).
#pragma once

#include <cstdint>

#include "platform/draw.h"
#include "scene/model_data.h"

namespace kvr {

// A point in view space.
struct ViewPoint {
    int16_t x, y, z;
};

// Camera and projection constants.
constexpr ViewPoint CAMERA_OFFSET{0, 200, 128};  // eye 200 up, 128 behind the bike
constexpr int16_t FOCAL_LENGTH = 128;
constexpr int16_t NEAR_Z = 128;  // near plane of clipped edges
constexpr int16_t SCREEN_CX = 320;
constexpr int16_t SCREEN_CY = 100;

// A projected model coordinate is held within +-MODEL_COORD_LIMIT so that
// the difference of any two screen coordinates fits in 16 bits. Only a
// vertex within a few units of the eye and far to the side reaches it.
constexpr int16_t MODEL_COORD_LIMIT = 16383;

// Working storage sizes.
constexpr int VIEW_CAPACITY = 99;     // vertices of one model
constexpr int GROUP_CAPACITY = 20;    // face groups of one model
constexpr int POLY_BUFFER_SIZE = 20;  // points of one polygon

// The current model's vertices after the transforms, then after
// projection (offsets from the screen centre).
extern int16_t view_x[VIEW_CAPACITY];
extern int16_t view_y[VIEW_CAPACITY];
extern int16_t view_z[VIEW_CAPACITY];
// Depth keys parallel to the group list.
extern int32_t group_keys[GROUP_CAPACITY];
// One face or one clipped track polygon in screen coordinates.
extern Point poly_buffer[POLY_BUFFER_SIZE];
extern int poly_count;
// The five references of the last select_model.
extern ModelRefs current_model;

// Makes model m (0..2) current. Any other number leaves the current model
// as it is.
void select_model(int m);

// Model space to world space into view_x/y/z: roll by angle L about the
// length axis, then turn by angle H about the vertical axis (model rear
// becomes world -z), then move by (tx, ty, tz). Angles 0..360. A rival is
// placed with H = 360 - heading, L = 360 - lean, ty = -pos_y.
void transform_model(int16_t tx, int16_t ty, int16_t tz, int16_t h, int16_t l);

// The view rotation of the race camera: (dx, dy, dz) is a point relative
// to the player's position with y pointing down; heading and lean are the
// player's (0..360). Adds CAMERA_OFFSET. Track points use
// dx = x - pos_x, dy = pos_y - y, dz = z - pos_z.
ViewPoint view_transform(int16_t dx, int16_t dy, int16_t dz, int16_t heading, int16_t lean);

// World space to view space in place, with the player's bike (BikeSlot 0)
// as the camera.
void view_transform_model();

// View space to screen offsets for the race view, in place: x and y
// scaled by FOCAL_LENGTH / depth, y halved for the 640 x 200 screen;
// view_z stays. Offsets beyond MODEL_COORD_LIMIT are held at it. If a
// vertex lies at or behind the eye (depth < 1) the model cannot be drawn
// this frame: returns false and the following draw_faces draws nothing.
bool project_model();

// Depth key of every group from its reference vertex (after projection)
// and an exchange sort of the shared group list, farthest first.
void sort_groups();

// Fills every face turned towards the viewer, group by group in list
// order, at the projected offsets plus the screen centre. The ColourCode
// of every face is applied, drawn or culled; the last one stays in force.
void draw_faces();

// fill_polygon with the n points in reverse order. n outside
// 1..POLY_BUFFER_SIZE draws nothing.
void fill_vertex_list(int n, uint8_t colour, const Point* points);

// Draws model m on a 640 x 400 menu screen with its origin at (sx, sy),
// turned by angle (0..360), seen straight on from the given depth; solid
// colours are in force afterwards. A depth below 1 draws nothing.
void draw_model_at(int16_t sx, int16_t sy, int16_t depth, int m, int16_t angle);

// Race-view screen position of a view point in front of the near plane
// (z >= NEAR_Z; a smaller z is treated as NEAR_Z).
void project_point(int16_t& out_x, int16_t& out_y, int16_t x, int16_t y, int16_t z);

// Appends the near-clipped image of the edge p1 -> p2 to poly_buffer:
// both in front: p2; entering: the crossing, then p2; leaving: the
// crossing; both behind: nothing. Applied to the four edges of a
// quadrilateral (with poly_count = 0 first) it yields the clipped polygon.
// Points beyond POLY_BUFFER_SIZE are dropped.
void clip_edge(const ViewPoint& p1, const ViewPoint& p2);

// Screen position of the point where a (behind, z < NEAR_Z) -> b (in
// front, z >= NEAR_Z) crosses the near plane, pushed out to twice its
// distance from the screen centre where that fits, so that clipped road
// and wall edges reach past the screen border.
void project_crossing(int16_t& out_x, int16_t& out_y, const ViewPoint& a, const ViewPoint& b);

}  // namespace kvr
