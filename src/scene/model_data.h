// The motorcycle models (bike and rider): one shared 65-vertex shape with
// seven face groups, and three sets of face data that differ only in their
// ColourCodes. All lists end with MODEL_END.
#pragma once

#include <cstdint>

#include "game/machines.h"

namespace kvr {

constexpr int16_t MODEL_END = 0x7FFF;

constexpr int MODEL_VERTEX_COUNT = 65;  // entries before MODEL_END
constexpr int MODEL_GROUP_COUNT = 7;
constexpr int MODEL_FACE_WORDS = 270;  // face data words before MODEL_END

// Model space: x to the bike's right, y up, z to the rear. Vertices
// 58..64 serve only as the reference vertices of the groups.
extern const int16_t model_x[MODEL_VERTEX_COUNT + 1];
extern const int16_t model_y[MODEL_VERTEX_COUNT + 1];
extern const int16_t model_z[MODEL_VERTEX_COUNT + 1];

// The shared group list: word offsets of the group headers in the face
// data. The depth sort reorders it in place, so its order carries over
// from one drawing to the next, across models and screens.
extern int16_t model_group_list[MODEL_GROUP_COUNT + 1];
// The list as it stands at program start.
extern const int16_t MODEL_GROUP_LIST_INITIAL[MODEL_GROUP_COUNT + 1];

// Face data per model. At each group offset: [face count, reference
// vertex], then the faces, each [vertex count k, ColourCode, k vertex
// indices], listed clockwise on the screen when seen from the front.
extern const int16_t model_face_data[MODEL_COUNT][MODEL_FACE_WORDS + 1];

// The five references of one model.
struct ModelRefs {
    int16_t* group_list;
    const int16_t* face_data;
    const int16_t* x;
    const int16_t* y;
    const int16_t* z;
};
extern const ModelRefs ModelTable[MODEL_COUNT];

}  // namespace kvr
