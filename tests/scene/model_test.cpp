#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/fixed_math.h"
#include "game/machines.h"
#include "game/race_state.h"
#include "host/machine.h"
#include "host/png_writer.h"
#include "platform/draw.h"
#include "platform/video.h"
#include "scene/model_data.h"
#include "scene/model_pipeline.h"
#include "support/page_fixture.h"

using namespace kvr;

namespace {

constexpr uint8_t BACKGROUND = 5;  // used by no model face

uint8_t* page_pixels() { return host::video().pages[0].pixels; }

// A clean 640 x 400 page 0 to draw on, solid colours, the group list as at
// program start and the player's bike at the origin.
class ModelPipeline : public ::testing::Test {
protected:
    void SetUp() override {
        host::video().draw_page = 0;
        host::reset_page_guards();
        std::memset(page_pixels(), BACKGROUND, host::PAGE_PIXELS);
        set_clip_window(0, 0, 639, 399);
        apply_colour_code(0);
        std::copy(std::begin(MODEL_GROUP_LIST_INITIAL), std::end(MODEL_GROUP_LIST_INITIAL), model_group_list);
        reset_race_state();
        select_model(0);
        poly_count = 0;
    }
    void TearDown() override {
        EXPECT_TRUE(host::page_guards_intact());
        std::copy(std::begin(MODEL_GROUP_LIST_INITIAL), std::end(MODEL_GROUP_LIST_INITIAL), model_group_list);
        select_model(0);
    }

    static int count_drawn(int x0 = 0, int y0 = 0, int x1 = 639, int y1 = 399) {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) n += test::page_pixel(0, x, y) != BACKGROUND;
        return n;
    }
    static std::vector<uint8_t> snapshot() {
        return std::vector<uint8_t>(page_pixels(), page_pixels() + host::PAGE_PIXELS);
    }
    static void clear() { std::memset(page_pixels(), BACKGROUND, host::PAGE_PIXELS); }

    // Writes the page as a PNG through the normal palette (level L shows as
    // 17 L); rows 0..199 doubled when race is set. Kept in KVR_MODEL_SHOTS
    // when that names a directory, else in the temporary directory.
    static void write_png(const std::string& name, bool race) {
        const char* dir = std::getenv("KVR_MODEL_SHOTS");
        const std::filesystem::path path =
            std::filesystem::path(dir ? dir : std::filesystem::temp_directory_path().string()) / name;
        std::vector<uint8_t> rgb(640 * 400 * 3);
        for (int y = 0; y < 400; ++y) {
            for (int x = 0; x < 640; ++x) {
                const uint8_t p = test::page_pixel(0, x, race ? y / 2 : y) & 15;
                for (int c = 0; c < 3; ++c) rgb[(y * 640 + x) * 3 + c] = NORMAL_PALETTE[p][c] * 17;
            }
        }
        ASSERT_TRUE(host::write_png_rgb(path.string(), rgb.data(), 640, 400));
        if (!dir) std::filesystem::remove(path);
    }

    // Palette indices that model m's ColourCodes can leave on the page: the
    // colour on even columns and the colour with its half-toned bits
    // cleared on odd columns.
    static std::set<uint8_t> model_colours(int m) {
        std::set<uint8_t> out;
        const int16_t* d = model_face_data[m];
        for (int g = 0; g < MODEL_GROUP_COUNT; ++g) {
            const int16_t* p = d + MODEL_GROUP_LIST_INITIAL[g];
            const int faces = p[0];
            p += 2;
            for (int f = 0; f < faces; ++f) {
                const uint8_t code = static_cast<uint8_t>(p[1]);
                uint8_t half = 0;
                if (code & 0x80) half |= 1;
                if (code & 0x20) half |= 2;
                if (code & 0x40) half |= 4;
                if (code & 0x10) half |= 8;
                out.insert(code & 15);
                out.insert((code & 15) & ~half);
                p += 2 + p[0];
            }
        }
        return out;
    }
};

// One face of the face data: where it is and what it holds.
struct FaceRef {
    int group, face;
};
const int16_t* find_face(int m, FaceRef r) {
    const int16_t* p = model_face_data[m] + MODEL_GROUP_LIST_INITIAL[r.group];
    p += 2;
    for (int f = 0; f < r.face; ++f) p += 2 + p[0];
    return p;
}

}  // namespace

TEST(ModelData, VertexListsHave65VerticesEndedByTheEndMark) {
    for (const int16_t* list : {model_x, model_y, model_z}) {
        int n = 0;
        while (list[n] != MODEL_END) ++n;
        EXPECT_EQ(n, 65);
    }
    struct V {
        int i;
        int16_t x, y, z;
    };
    const V samples[] = {
        {0, 30, 120, -120},  {6, 25, 15, -60},    {13, -25, 15, -60}, {18, 20, 195, -75},
        {21, 10, 75, -163},  {33, 10, 66, 77},    {44, -26, 128, 90}, {47, -30, 160, -25},
        {54, -15, 220, -20}, {57, -15, 210, -45}, {58, 0, 50, 0},     {64, 0, 100, -50},
    };
    for (const V& v : samples) {
        EXPECT_EQ(model_x[v.i], v.x) << v.i;
        EXPECT_EQ(model_y[v.i], v.y) << v.i;
        EXPECT_EQ(model_z[v.i], v.z) << v.i;
    }
}

TEST(ModelData, GroupsAndFacesWalkExactlyThroughThe270Words) {
    const int16_t offsets[] = {0, 66, 98, 122, 164, 206, 238, MODEL_END};
    const int face_counts[] = {11, 5, 4, 6, 6, 5, 5};
    for (int g = 0; g < 8; ++g) EXPECT_EQ(MODEL_GROUP_LIST_INITIAL[g], offsets[g]);
    for (int m = 0; m < MODEL_COUNT; ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(ModelTable[m].face_data, model_face_data[m]);
        EXPECT_EQ(ModelTable[m].group_list, model_group_list);
        EXPECT_EQ(ModelTable[m].x, model_x);
        EXPECT_EQ(ModelTable[m].y, model_y);
        EXPECT_EQ(ModelTable[m].z, model_z);
        const int16_t* d = model_face_data[m];
        int at = 0;
        for (int g = 0; g < 7; ++g) {
            ASSERT_EQ(at, offsets[g]);
            EXPECT_EQ(d[at], face_counts[g]);
            EXPECT_EQ(d[at + 1], 58 + g);  // reference vertex
            const int faces = d[at];
            at += 2;
            for (int f = 0; f < faces; ++f) {
                const int k = d[at];
                EXPECT_TRUE(k >= 3 && k <= 6) << "group " << g << " face " << f;
                for (int j = 0; j < k; ++j) EXPECT_LT(d[at + 2 + j], 58);
                at += 2 + k;
            }
        }
        EXPECT_EQ(at, MODEL_FACE_WORDS);
        EXPECT_EQ(d[MODEL_FACE_WORDS], MODEL_END);
        // The models differ only in their colours.
        if (m > 0) {
            for (int g = 0; g < 7; ++g) {
                for (int f = 0; f < face_counts[g]; ++f) {
                    const int16_t* a = find_face(0, {g, f});
                    const int16_t* b = find_face(m, {g, f});
                    ASSERT_EQ(a[0], b[0]);
                    for (int j = 0; j < a[0]; ++j) EXPECT_EQ(a[2 + j], b[2 + j]);
                }
            }
        }
    }
}

TEST(ModelData, FaceVerticesAndColours) {
    struct C {
        FaceRef at;
        std::vector<int16_t> vertices;
        int16_t colour[3];
    };
    const C cases[] = {
        {{0, 0}, {6, 4, 1, 0}, {0x01, 0x04, 0x00}},
        {{0, 3}, {11, 12, 13}, {0x07, 0x07, 0x02}},
        {{0, 5}, {13, 12, 5, 6}, {0x1F, 0x08, 0x0A}},
        {{0, 6}, {7, 13, 6, 0}, {0xF1, 0x0C, 0x22}},
        {{0, 9}, {9, 8, 1, 2}, {0x0E, 0x1F, 0x0A}},
        {{1, 1}, {10, 3, 14, 15}, {0x09, 0x09, 0xF8}},
        {{2, 2}, {18, 19, 7, 0}, {0x0F, 0x0F, 0x0A}},
        {{3, 1}, {31, 30, 29, 28, 27, 26}, {0x08, 0x08, 0x08}},
        {{4, 5}, {32, 37, 43, 38}, {0x08, 0x08, 0x08}},
        {{5, 3}, {45, 44, 48, 49}, {0x1F, 0x0C, 0x8B}},
        {{6, 1}, {51, 50, 54, 55}, {0x09, 0x18, 0x18}},
        {{6, 4}, {50, 53, 57, 54}, {0x01, 0x08, 0x08}},
    };
    for (const C& c : cases) {
        for (int m = 0; m < 3; ++m) {
            SCOPED_TRACE(testing::Message()
                         << "model " << m << " group " << c.at.group << " face " << c.at.face);
            const int16_t* f = find_face(m, c.at);
            ASSERT_EQ(f[0], static_cast<int16_t>(c.vertices.size()));
            EXPECT_EQ(f[1], c.colour[m]);
            for (size_t j = 0; j < c.vertices.size(); ++j) EXPECT_EQ(f[2 + j], c.vertices[j]);
        }
    }
}

TEST_F(ModelPipeline, SelectModelMakesItsReferencesCurrent) {
    select_model(2);
    EXPECT_EQ(current_model.face_data, model_face_data[2]);
    select_model(3);  // not a model: the selection stays
    EXPECT_EQ(current_model.face_data, model_face_data[2]);
    select_model(-1);
    EXPECT_EQ(current_model.face_data, model_face_data[2]);
    select_model(1);
    EXPECT_EQ(current_model.face_data, model_face_data[1]);
    EXPECT_EQ(current_model.group_list, model_group_list);
}

TEST_F(ModelPipeline, TransformRollsThenTurnsAndMoves) {
    struct C {
        int vertex;
        int16_t tx, ty, tz, h, l;
        int16_t x, y, z;
    };
    const C cases[] = {
        // H = 0 turns the rear towards -z: a rival ahead shows its rear.
        {62, 0, 0, 0, 0, 0, 0, -50, -120},
        {21, 0, 0, 0, 0, 0, 10, -75, 163},
        // H = 90: rear to +x (the menu's side view).
        {21, 0, 0, 0, 90, 0, -163, -75, 10},
        // Heading 90 (H = 270): the front wheel lies east of the origin.
        {21, 1000, 0, 2000, 270, 4, 1163, -75, 1985},
        // Lean 32 to the left (L = 328): the helmet's top tilts to -x.
        {54, 0, 0, 0, 0, 328, -129, -180, 20},
        {54, 0, 0, 0, 135, 0, -5, -220, -25},
        {21, 0, 0, 0, 135, 0, -124, -75, -108},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(testing::Message() << "vertex " << c.vertex << " H " << c.h << " L " << c.l);
        transform_model(c.tx, c.ty, c.tz, c.h, c.l);
        EXPECT_EQ(view_x[c.vertex], c.x);
        EXPECT_EQ(view_y[c.vertex], c.y);
        EXPECT_EQ(view_z[c.vertex], c.z);
    }
}

TEST_F(ModelPipeline, ViewTransformFromThePlayersBike) {
    struct C {
        int16_t dx, dy, dz, h, l;
        ViewPoint v;
    };
    const C cases[] = {
        {0, 0, 0, 0, 0, {0, 200, 128}},              // the bike itself: below and ahead of the eye
        {1000, 0, 0, 90, 0, {0, 200, 1128}},         // straight ahead of a bike facing east
        {0, -200, -1000, 90, 0, {1000, 0, 128}},     // to its right, at eye height
        {300, -50, 700, 45, 8, {-273, 110, 834}},    // leaning left rolls the view
        {300, -50, 700, 45, 352, {-286, 189, 834}},  // leaning right the other way
    };
    for (const C& c : cases) {
        const ViewPoint v = view_transform(c.dx, c.dy, c.dz, c.h, c.l);
        EXPECT_EQ(v.x, c.v.x) << c.dx << "," << c.dy << "," << c.dz;
        EXPECT_EQ(v.y, c.v.y);
        EXPECT_EQ(v.z, c.v.z);
    }

    // A rival 1000 ahead of the player, both facing east: its rear wheel is
    // nearer than its front wheel, both straight ahead.
    bikes[0].pos_x = 500;
    bikes[0].pos_y = 0;
    bikes[0].pos_z = -300;
    bikes[0].heading = 90;
    transform_model(1500, 0, -300, 270, 360);
    view_transform_model();
    EXPECT_EQ(view_x[58], 0);
    EXPECT_EQ(view_y[58], 150);  // 50 up, the eye 200 up
    EXPECT_EQ(view_z[58], 1128);
    EXPECT_LT(view_z[62], view_z[61]);
}

TEST_F(ModelPipeline, ProjectionScalesByDepthAndHalvesY) {
    transform_model(0, 0, 1000, 0, 0);
    view_x[0] = 300, view_y[0] = 50, view_z[0] = 1000;  // 38, 6 / 2 = 3
    view_x[1] = -7, view_y[1] = -5, view_z[1] = 128;    // -7, -5 / 2 = -2 (toward zero)
    view_x[2] = 100, view_y[2] = 100, view_z[2] = 2;    // 6400, 3200
    view_x[3] = 600, view_y[3] = 400, view_z[3] = 2;    // 38400 held at the limit
    view_x[4] = -600, view_y[4] = -30000, view_z[4] = 1;
    EXPECT_TRUE(project_model());
    EXPECT_EQ(view_x[0], 38);
    EXPECT_EQ(view_y[0], 3);
    EXPECT_EQ(view_z[0], 1000);
    EXPECT_EQ(view_x[1], -7);
    EXPECT_EQ(view_y[1], -2);
    EXPECT_EQ(view_x[2], 6400);
    EXPECT_EQ(view_y[2], 3200);
    EXPECT_EQ(view_x[3], MODEL_COORD_LIMIT);
    EXPECT_EQ(view_y[3], MODEL_COORD_LIMIT / 2);
    EXPECT_EQ(view_x[4], -MODEL_COORD_LIMIT);
    EXPECT_EQ(view_y[4], -MODEL_COORD_LIMIT / 2);
}

TEST_F(ModelPipeline, AVertexAtOrBehindTheEyeKeepsTheModelFromBeingDrawn) {
    // A rival just behind the player's position, its rear towards the eye:
    // the dynamics never let the world renderer project this, but the
    // pipeline must stay sound if asked.
    transform_model(0, 0, -50, 0, 0);
    view_transform_model();
    EXPECT_LT(*std::min_element(view_z, view_z + 65), 1);
    const std::vector<int16_t> before(view_x, view_x + 65);
    EXPECT_FALSE(project_model());
    sort_groups();
    draw_faces();
    EXPECT_EQ(count_drawn(), 0);
    EXPECT_EQ(std::vector<int16_t>(view_x, view_x + 65), before);

    // The next model that projects draws again.
    transform_model(0, 0, 1000, 0, 0);
    view_transform_model();
    EXPECT_TRUE(project_model());
    sort_groups();
    draw_faces();
    EXPECT_GT(count_drawn(), 0);
}

TEST_F(ModelPipeline, RivalsNearTheCameraProjectSafely) {
    // Every rival pose around the player that the world renderer's depth
    // gate lets through (and some it would not, with the player leaning
    // too), drawn on the race screen: coordinates stay within the limits
    // and nothing is written outside the page.
    set_clip_window(0, 0, 639, 199);
    const int16_t leans[] = {0, 32, 328};
    int projected = 0, refused = 0;
    for (int16_t player_lean : leans) {
        bikes[0].heading = 30;
        bikes[0].lean = player_lean;
        bikes[0].pos_x = 200;
        bikes[0].pos_y = 0;
        bikes[0].pos_z = -400;
        for (int16_t ahead = 0; ahead <= 200; ahead += 40) {
            for (int16_t side = -900; side <= 900; side += 300) {
                for (int16_t heading = 0; heading < 360; heading += 45) {
                    for (int16_t lean : leans) {
                        // Position relative to the player's heading 30.
                        const int16_t rx = static_cast<int16_t>(200 + mul_sin(ahead, 30) + mul_cos(side, 30));
                        const int16_t rz =
                            static_cast<int16_t>(-400 + mul_cos(ahead, 30) - mul_sin(side, 30));
                        select_model(heading % 3);
                        transform_model(rx, 0, rz, static_cast<int16_t>(360 - heading),
                                        static_cast<int16_t>(360 - lean));
                        view_transform_model();
                        if (project_model()) {
                            ++projected;
                            for (int i = 0; i < 65; ++i) {
                                ASSERT_LE(std::abs(view_x[i]), MODEL_COORD_LIMIT);
                                ASSERT_LE(std::abs(view_y[i]), MODEL_COORD_LIMIT / 2);
                            }
                        } else {
                            ++refused;
                        }
                        sort_groups();
                        draw_faces();
                    }
                }
            }
        }
    }
    EXPECT_GT(projected, 0);
    EXPECT_GT(refused, 0);
    // Nothing below the race screen.
    for (int y = 200; y < 400; ++y)
        for (int x = 0; x < 640; ++x) ASSERT_EQ(test::page_pixel(0, x, y), BACKGROUND);
}

TEST_F(ModelPipeline, DrawModelAtSurvivesAnyInput) {
    const int16_t depths[] = {-512, 0, 1, 2, 64, 512, 32767};
    const int16_t xs[] = {-32768, -300, 150, 639, 32767};
    for (int16_t depth : depths) {
        for (int16_t sx : xs) {
            for (int16_t angle : std::initializer_list<int16_t>{0, 90, 135, 360}) {
                draw_model_at(sx, static_cast<int16_t>(-sx / 2), depth, 1, angle);
                EXPECT_EQ(halftone_state.tile[0], 0xFF);
            }
        }
    }
    clear();
    draw_model_at(150, 125, 0, 0, 135);
    draw_model_at(150, 125, -1024, 0, 135);
    EXPECT_EQ(count_drawn(), 0);
}

TEST_F(ModelPipeline, FacesSeenFromBehindAreCulled) {
    // A model of one group whose faces are laid out in screen space (depth
    // 128, so x stays and y halves).
    static const int16_t xs[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, MODEL_END};
    static int16_t groups[] = {0, MODEL_END};
    static const int16_t faces[] = {
        4,         17,                        // four faces, reference vertex 17
        4,         0x02, 0,  1,  2,  3,       // clockwise on the screen: drawn
        4,         0x04, 7,  6,  5,  4,       // anticlockwise: culled
        5,         0x06, 8,  9,  10, 11, 12,  // first three points in a line: drawn
        4,         0x8F, 16, 15, 14, 13,      // anticlockwise, half-toned: culled
        MODEL_END,
    };
    current_model = ModelRefs{groups, faces, xs, xs, xs};
    struct P {
        int16_t x, y;
    };
    const P pts[18] = {
        {-200, -40}, {-160, -40}, {-160, 40}, {-200, 40},           // square left of centre
        {-100, -40}, {-60, -40},  {-60, 40},  {-100, 40},           // square, listed backwards
        {0, -40},    {20, -40},   {40, -40},  {40, 40},   {0, 40},  // square, straight start
        {100, -40},  {140, -40},  {140, 40},  {100, 40},            // square, listed backwards
        {0, 0},
    };
    for (int i = 0; i < 18; ++i) {
        view_x[i] = pts[i].x;
        view_y[i] = static_cast<int16_t>(pts[i].y * 2);
        view_z[i] = FOCAL_LENGTH;
    }
    ASSERT_TRUE(project_model());
    sort_groups();
    draw_faces();
    EXPECT_EQ(test::page_pixel(0, 320 - 180, 100), 2);
    EXPECT_EQ(test::page_pixel(0, 320 - 80, 100), BACKGROUND);
    EXPECT_EQ(test::page_pixel(0, 320 + 30, 100), 6);
    EXPECT_EQ(test::page_pixel(0, 320 + 120, 100), BACKGROUND);
    EXPECT_EQ(count_drawn(), 41 * 81 * 2);
    // The last face's colour code stays in force although it was culled.
    EXPECT_EQ(halftone_state.tile[0], 0xAA);
    EXPECT_EQ(halftone_state.tile[1], 0xFF);
}

TEST_F(ModelPipeline, GroupsArePaintedFarToNear) {
    // Two squares in front of each other, each its own group: the near one
    // covers the far one whatever order the list starts in.
    static const int16_t xs[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, MODEL_END};
    static const int16_t faces[] = {
        1,         8, 4, 0x02, 0, 1, 2, 3,  // near square, reference vertex 8
        1,         9, 4, 0x04, 4, 5, 6, 7,  // far square, reference vertex 9
        MODEL_END,
    };
    for (int start = 0; start < 2; ++start) {
        clear();
        int16_t groups[] = {0, 8, MODEL_END};
        if (start == 1) std::swap(groups[0], groups[1]);
        current_model = ModelRefs{groups, faces, xs, xs, xs};
        const int16_t near_z = 256, far_z = 512;
        const int16_t sq[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int j = 0; j < 4; ++j) {
            view_x[j] = static_cast<int16_t>(sq[j][0] * 40);
            view_y[j] = static_cast<int16_t>(sq[j][1] * 80);
            view_z[j] = near_z;
            view_x[4 + j] = static_cast<int16_t>(sq[j][0] * 160);
            view_y[4 + j] = static_cast<int16_t>(sq[j][1] * 320);
            view_z[4 + j] = far_z;
        }
        view_x[8] = view_y[8] = view_x[9] = view_y[9] = 0;
        view_z[8] = near_z;
        view_z[9] = far_z;
        ASSERT_TRUE(project_model());
        sort_groups();
        EXPECT_EQ(groups[0], 8) << "start " << start;
        EXPECT_EQ(groups[1], 0);
        EXPECT_GT(group_keys[0], group_keys[1]);
        draw_faces();
        EXPECT_EQ(test::page_pixel(0, 320, 100), 2) << "start " << start;
        EXPECT_EQ(test::page_pixel(0, 320 + 30, 100), 4);
    }
}

TEST_F(ModelPipeline, ExchangeSortOfGroupsIsNotStable) {
    // Keys 1, 2, 2, 3 for groups a, b, c, d: the exchange sort gives
    // d c b a (a stable sort would keep b before c).
    static const int16_t xs[] = {0, 0, 0, 0, MODEL_END};
    static const int16_t faces[] = {0, 0, 0, 1, 0, 2, 0, 3, MODEL_END};
    int16_t groups[] = {0, 2, 4, 6, MODEL_END};
    current_model = ModelRefs{groups, faces, xs, xs, xs};
    const int16_t depth[] = {1, 2, 2, 3};
    for (int i = 0; i < 4; ++i) {
        view_x[i] = view_y[i] = 0;
        view_z[i] = depth[i];
    }
    sort_groups();
    EXPECT_EQ(std::vector<int16_t>(groups, groups + 4), (std::vector<int16_t>{6, 4, 2, 0}));
    EXPECT_EQ(std::vector<int32_t>(group_keys, group_keys + 4), (std::vector<int32_t>{9, 4, 4, 1}));
    draw_faces();  // groups without faces draw nothing
    EXPECT_EQ(count_drawn(), 0);
}

TEST_F(ModelPipeline, TheSharedGroupListKeepsItsOrderAcrossDrawings) {
    draw_model_at(150, 125, 512, 0, 135);
    const std::vector<int16_t> after_first(model_group_list, model_group_list + 8);
    const std::vector<uint8_t> first = snapshot();
    for (int g = 1; g < 7; ++g) EXPECT_GE(group_keys[g - 1], group_keys[g]);
    EXPECT_NE(after_first, std::vector<int16_t>(MODEL_GROUP_LIST_INITIAL, MODEL_GROUP_LIST_INITIAL + 8));
    EXPECT_EQ(after_first[7], MODEL_END);

    // The same drawing again: the list is already in order, same picture.
    clear();
    draw_model_at(150, 125, 512, 0, 135);
    EXPECT_EQ(std::vector<int16_t>(model_group_list, model_group_list + 8), after_first);
    EXPECT_EQ(snapshot(), first);

    // Another model and angle reorders the one list all models share.
    draw_model_at(216, 200, 512, 2, 90);
    EXPECT_NE(std::vector<int16_t>(model_group_list, model_group_list + 8), after_first);
    EXPECT_EQ(ModelTable[0].group_list[0], model_group_list[0]);
}

TEST_F(ModelPipeline, DrawModelAtLeavesSolidColoursAndDrawsAroundItsOrigin) {
    for (int m = 0; m < 3; ++m) {
        SCOPED_TRACE(m);
        clear();
        // A half-toned state left over from earlier drawing.
        apply_colour_code(0xF1);
        draw_model_at(150, 125, 512, m, 135);
        for (uint8_t t : halftone_state.tile) EXPECT_EQ(t, 0xFF);
        // The bike stands on its origin: wheels down to row 125, rider
        // above, everything within a quarter of its size at depth 512.
        const int inside = count_drawn(100, 60, 200, 126);
        EXPECT_GT(inside, 2000);
        EXPECT_EQ(count_drawn(), inside);
        EXPECT_GT(count_drawn(100, 120, 200, 125), 0);
        const std::set<uint8_t> allowed = model_colours(m);
        for (int y = 0; y < 400; ++y) {
            for (int x = 0; x < 640; ++x) {
                const uint8_t p = test::page_pixel(0, x, y);
                if (p != BACKGROUND) {
                    ASSERT_TRUE(allowed.count(p)) << int(p) << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(ModelPipeline, RivalsShowOnlyTheSideTurnedToTheCamera) {
    // Model A with the rear wheel's right side (x = +10) in colour 14, its
    // left side in colour 6 and every other face in colour 0: a rival
    // riding ahead on the left shows its right side, one on the right its
    // left side.
    int16_t faces[MODEL_FACE_WORDS + 1];
    std::copy(model_face_data[0], model_face_data[0] + MODEL_FACE_WORDS + 1, faces);
    for (int g = 0; g < MODEL_GROUP_COUNT; ++g) {
        int16_t* p = faces + MODEL_GROUP_LIST_INITIAL[g];
        const int n = p[0];
        p += 2;
        for (int f = 0; f < n; ++f) {
            p[1] = g == 4 && f == 0 ? 14 : (g == 4 && f == 1 ? 6 : 0);
            p += 2 + p[0];
        }
    }
    set_clip_window(0, 0, 639, 199);
    bikes[0].heading = 0;
    bikes[0].lean = 0;
    struct C {
        int16_t x;
        bool right_side;
    };
    for (const C c : {C{-300, true}, C{300, false}}) {
        clear();
        current_model = ModelRefs{model_group_list, faces, model_x, model_y, model_z};
        transform_model(c.x, 0, 600, 360, 360);
        view_transform_model();
        ASSERT_TRUE(project_model());
        sort_groups();
        draw_faces();
        int right = 0, left = 0;
        for (int i = 0; i < host::PAGE_PIXELS; ++i) {
            right += page_pixels()[i] == 14;
            left += page_pixels()[i] == 6;
        }
        EXPECT_EQ(right > 0, c.right_side) << c.x;
        EXPECT_EQ(left > 0, !c.right_side) << c.x;
        EXPECT_GT(right + left, 50);
    }
}

TEST_F(ModelPipeline, MenuAndRacePictures) {
    // The menus' views: the selection screens (depth 512, angle 135 and the
    // results' side view at angle 90) and the title's pair (depth 1024).
    for (int m = 0; m < 3; ++m) {
        draw_model_at(static_cast<int16_t>(150 + 170 * m), 125, 512, m, 135);
        draw_model_at(static_cast<int16_t>(216 + 170 * m), 230, 512, m, 90);
        draw_model_at(276, static_cast<int16_t>(284 + 24 * m + 40), 1024, m, 135);
        draw_model_at(364, static_cast<int16_t>(284 + 24 * m + 40), 1024, m, 135);
    }
    write_png("models_menu.png", false);

    // Rivals ahead of the player at race depths: from straight behind, one
    // leaning into a turn and one turned across the road.
    clear();
    set_clip_window(0, 0, 639, 199);
    bikes[0].heading = 0;
    bikes[0].lean = 0;
    struct R {
        int m;
        int16_t x, z, heading, lean;
    };
    const R rivals[] = {{0, -700, 900, 0, 0}, {1, 500, 600, 0, 24}, {2, 0, 330, 60, 340}};
    for (const R& r : rivals) {
        select_model(r.m);
        transform_model(r.x, 0, r.z, static_cast<int16_t>(360 - r.heading),
                        static_cast<int16_t>(360 - r.lean));
        view_transform_model();
        ASSERT_TRUE(project_model());
        sort_groups();
        draw_faces();
    }
    apply_colour_code(0);
    write_png("models_race.png", true);
    EXPECT_GT(count_drawn(0, 0, 639, 199), 0);
}

TEST(ModelClip, ProjectPoint) {
    struct C {
        int16_t x, y, z, sx, sy;
    };
    const C cases[] = {
        {0, 0, 128, 320, 100},  {100, 200, 256, 370, 150},         {-100, -201, 256, 270, 50},
        {-3, -3, 128, 317, 99}, {32767, 32767, 128, 32767, 16483},  // held within 16 bits
        {100, 0, 0, 420, 100},                                      // nearer than the plane: as on the plane
    };
    for (const C& c : cases) {
        int16_t x = 0, y = 0;
        project_point(x, y, c.x, c.y, c.z);
        EXPECT_EQ(x, c.sx) << c.x << "," << c.y << "," << c.z;
        EXPECT_EQ(y, c.sy) << c.x << "," << c.y << "," << c.z;
    }
}

TEST(ModelClip, ProjectCrossing) {
    struct C {
        ViewPoint a, b;
        int16_t sx, sy;
    };
    const C cases[] = {
        // Crossing (50, 100) doubled to (100, 200), y halved: (420, 200).
        {{0, 0, 0}, {100, 200, 256}, 420, 200},
        // Crossing x 9000: not doubled, y halved only.
        {{9000, 300, 0}, {9000, 300, 256}, 9320, 250},
        {{-9000, -300, 0}, {-9000, -300, 256}, -8680, -50},
        // The crossing's y -3.5 truncates to -3, then doubles.
        {{0, 0, 0}, {-20, -7, 256}, 300, 97},
        // Not doubled: y = -7 halves toward minus infinity, to -4.
        {{9000, -7, 0}, {9000, -7, 256}, 9320, 96},
        // Right at the limit of doubling.
        {{8191, 0, 100}, {8191, 0, 200}, 16702, 100},
        // Endpoint depths 127 and 128: the crossing is B itself.
        {{0, 0, 127}, {64, 40, 128}, 448, 140},
        // Extremes of the 16-bit range stay sound.
        {{-32768, -32768, -32768}, {32767, 32767, 32767}, 576, 228},
    };
    for (const C& c : cases) {
        int16_t x = 0, y = 0;
        project_crossing(x, y, c.a, c.b);
        EXPECT_EQ(x, c.sx) << c.a.x << "," << c.a.y << "," << c.a.z;
        EXPECT_EQ(y, c.sy) << c.a.x << "," << c.a.y << "," << c.a.z;
    }
    // Two points on the same side (outside the contract): no fault.
    int16_t x = 0, y = 0;
    project_crossing(x, y, {10, 10, 300}, {20, 20, 200});
    project_crossing(x, y, {10, 10, 50}, {20, 20, 50});
}

TEST(ModelClip, ClipEdgeEmitsByDepthOfItsEnds) {
    const ViewPoint front{100, 200, 256};
    const ViewPoint behind{0, 0, 0};
    const ViewPoint on_plane1{-64, 0, 128}, on_plane2{64, 100, 128};
    struct C {
        ViewPoint p1, p2;
        std::vector<Point> out;
    };
    const C cases[] = {
        {behind, front, {{420, 200}, {370, 150}}},  // entering: crossing, then P2
        {front, behind, {{420, 200}}},              // leaving: the crossing only
        {behind, behind, {}},
        {front, front, {{370, 150}}},
        {on_plane1, on_plane2, {{384, 150}}},  // both exactly on the plane: P2
    };
    for (const C& c : cases) {
        poly_count = 0;
        clip_edge(c.p1, c.p2);
        ASSERT_EQ(poly_count, static_cast<int>(c.out.size()));
        for (int i = 0; i < poly_count; ++i) {
            EXPECT_EQ(poly_buffer[i].x, c.out[i].x);
            EXPECT_EQ(poly_buffer[i].y, c.out[i].y);
        }
    }
}

TEST(ModelClip, QuadrilateralsClipToTheNearPlane) {
    const ViewPoint A{-100, 100, 512}, B{100, 100, 512}, C{100, 100, 1024}, D{-100, 100, 1024};
    poly_count = 0;
    clip_edge(A, B);
    clip_edge(B, C);
    clip_edge(C, D);
    clip_edge(D, A);
    // Fully visible: B, C, D, A.
    const std::vector<std::pair<int, int>> visible = {{345, 112}, {332, 106}, {308, 106}, {295, 112}};
    ASSERT_EQ(poly_count, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(poly_buffer[i].x, visible[i].first);
        EXPECT_EQ(poly_buffer[i].y, visible[i].second);
    }

    // The near edge behind the plane: the crossings replace A and B.
    const ViewPoint a{-100, 100, 0}, b{100, 100, 0};
    poly_count = 0;
    clip_edge(a, b);
    clip_edge(b, C);
    clip_edge(C, D);
    clip_edge(D, a);
    const std::vector<std::pair<int, int>> clipped = {{520, 200}, {332, 106}, {308, 106}, {120, 200}};
    ASSERT_EQ(poly_count, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(poly_buffer[i].x, clipped[i].first) << i;
        EXPECT_EQ(poly_buffer[i].y, clipped[i].second) << i;
    }

    // Wholly behind: nothing.
    poly_count = 0;
    clip_edge(a, b);
    clip_edge(b, ViewPoint{100, 100, 100});
    clip_edge(ViewPoint{100, 100, 100}, a);
    EXPECT_EQ(poly_count, 0);
}

TEST(ModelClip, PolyBufferNeverOverflows) {
    const ViewPoint behind{0, 0, 0}, front{10, 10, 300};
    poly_count = 19;
    clip_edge(behind, front);  // two points, room for one
    EXPECT_EQ(poly_count, POLY_BUFFER_SIZE);
    for (int i = 0; i < 10; ++i) clip_edge(front, front);
    EXPECT_EQ(poly_count, POLY_BUFFER_SIZE);
    poly_count = -3;
    clip_edge(front, front);
    EXPECT_EQ(poly_count, -3);
    poly_count = 0;
}
