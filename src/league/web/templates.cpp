/*
 * Holds the pages' HTML as mustache text built into the program. LAYOUT is the frame, and the
 * other templates are bodies for its content partial. Sections do the work of control flow: a #
 * section repeats for each item of a list or shows once for a value that is present, and a ^
 * section shows when the value is empty or missing. The raw strings end only at their own
 * delimiter with the T, so quotes and brackets in the markup need no escaping.
 */
#include "league/web/templates.h"

namespace kvr::league::web::templates {

// A mustache partial is rendered in the context of the place that includes it, so the layout and
// the body draw on one set of values: title and description have to be supplied beside whatever
// the body needs. The script section is for pages that need code; without it the head holds no
// script element. The script is deferred, so it runs once the body has been parsed and can find
// its elements.
const char* const LAYOUT = R"T(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{{title}} - KV-R league</title>
<meta name="description" content="{{description}}">
<link rel="icon" href="/static/icon.svg" type="image/svg+xml">
<link rel="stylesheet" href="/static/league.css">
{{#script}}<script src="{{src}}" defer></script>
{{/script}}</head>
<body>
<header class="bar"><a class="home" href="/">KV-R league</a> <span class="tag">ghost runs, proved by the game's own rules</span></header>
<main>
{{>content}}
</main>
<footer class="bar">Every time here was ridden again by the game's own dynamics before it was stored. <a href="/api/v1/courses">API</a></footer>
</body>
</html>
)T";

// The has_newest flag stands beside the newest list because a section over the list repeats its
// content: the table and its head must come once, the rows once per record. The paging flag wraps
// the nav for the same reason, so no empty nav is left when neither link exists. In a best row,
// run is either present or missing, and the inverted section fills the cells with a dash. The map
// repeats the heading's link, so it is kept out of the tab order and hidden from screen readers.
const char* const INDEX = R"T(<h1>Courses</h1>
{{^courses}}<p>No course has been raced in this league yet.</p>{{/courses}}
<ul class="courses">
{{#courses}}<li class="course panel">
<h2><a href="{{course_url}}">{{course_name}}</a></h2>
<a class="map" href="{{course_url}}" tabindex="-1" aria-hidden="true"><img src="{{map_url}}" width="204" height="204" alt=""></a>
<p class="facts">{{run_count}} {{run_word}}, {{points}} points</p>
<table class="best">
<caption>Best time per machine</caption>
<thead><tr><th scope="col">Machine</th><th scope="col">Time</th><th scope="col">Player</th></tr></thead>
<tbody>
{{#best}}<tr><th scope="row">{{machine_name}}</th>{{#run}}<td class="time">{{time}}</td><td><a href="{{player_url}}">{{player}}</a></td>{{/run}}{{^run}}<td class="time">-</td><td>no run yet</td>{{/run}}</tr>
{{/best}}</tbody>
</table>
</li>
{{/courses}}</ul>
{{#paging}}<nav class="paging" aria-label="More courses">{{#previous_url}}<a href="{{previous_url}}">Previous courses</a> {{/previous_url}}{{#next_url}}<a href="{{next_url}}">More courses</a>{{/next_url}}</nav>{{/paging}}
<h2>Newest records</h2>
{{^newest}}<p>No records yet.</p>{{/newest}}
{{#has_newest}}<div class="scroll"><table class="runs">
<thead><tr><th scope="col">Course</th><th scope="col">Machine</th><th scope="col">Time</th><th scope="col">Player</th><th scope="col">Date</th><th scope="col"><span class="sr">Watch</span></th></tr></thead>
<tbody>
{{#newest}}<tr><td><a href="{{course_url}}">{{course_name}}</a></td><td>{{machine_name}}</td><td class="time">{{time}}</td><td><a href="{{player_url}}">{{player}}</a></td><td><time datetime="{{date_iso}}">{{date}}</time></td><td><a href="{{watch_url}}">Watch<span class="sr"> the run of {{player}}</span></a></td></tr>
{{/newest}}</tbody>
</table></div>{{/has_newest}}
)T";

// Mustache looks a missing name up in the enclosing contexts. record_file_name is used both for
// the page's ghosts and inside a run's row, so a row that did not set its own would silently show
// the page's. The laps section writes one cell per item and must give exactly three to stay under
// the Lap 1 to Lap 3 heads. size counts the whole board, while runs holds just the rows of this
// page. One pair of paging links moves all the boards together, towards faster or slower times.
const char* const COURSE = R"T(<h1>{{course_name}}</h1>
<div class="course-head">
<img class="map" src="{{map_url}}" width="204" height="204" alt="Map of the course {{course_name}}">
<div>
<p>{{points}} control points.</p>
<p><a class="button" href="{{course_file_url}}" download="{{course_file_name}}">Download the course file {{course_file_name}}</a></p>
<p><a class="button" href="{{ghosts_url}}" download="{{record_file_name}}">Download the best ghosts {{record_file_name}}</a></p>
<p class="small">Course id <code>{{id}}</code></p>
</div>
</div>
{{#boards}}<section class="board">
<h2 id="{{anchor}}">{{machine_name}}</h2>
{{^runs}}<p>No run on this machine yet.</p>{{/runs}}
{{#has_runs}}<div class="scroll"><table class="runs">
<caption>{{machine_name}}: {{size}} ranked {{run_word}}</caption>
<thead><tr><th scope="col">Rank</th><th scope="col">Player</th><th scope="col">Time</th><th scope="col">Lap 1</th><th scope="col">Lap 2</th><th scope="col">Lap 3</th><th scope="col">Date</th><th scope="col">Files</th></tr></thead>
<tbody>
{{#runs}}<tr><td class="rank">{{rank}}</td><td><a href="{{player_url}}">{{player}}</a></td><td class="time">{{time}}</td>{{#laps}}<td class="lap">{{lap}}</td>{{/laps}}<td><time datetime="{{date_iso}}">{{date}}</time></td><td class="files"><a href="{{watch_url}}">Watch<span class="sr"> the run of {{player}}</span></a> <a href="{{record_url}}" download="{{record_file_name}}">Record<span class="sr"> file of the run of {{player}}</span></a></td></tr>
{{/runs}}</tbody>
</table></div>{{/has_runs}}
</section>
{{/boards}}
{{#paging}}<nav class="paging" aria-label="More runs">{{#previous_url}}<a href="{{previous_url}}">Faster runs</a> {{/previous_url}}{{#next_url}}<a href="{{next_url}}">Slower runs</a>{{/next_url}}</nav>{{/paging}}
)T";

// A run has either a place or a player it was copied from, so the rank cell has a section for each
// and one of them is expected to be left out. Unlike the other lists, the rows name no player,
// since the heading does.
const char* const PLAYER = R"T(<h1>{{player}}</h1>
{{^runs}}<p>No runs yet.</p>{{/runs}}
{{#has_runs}}<div class="scroll"><table class="runs">
<caption>The runs of {{player}}</caption>
<thead><tr><th scope="col">Course</th><th scope="col">Machine</th><th scope="col">Rank</th><th scope="col">Time</th><th scope="col">Date</th><th scope="col"><span class="sr">Watch</span></th></tr></thead>
<tbody>
{{#runs}}<tr><td><a href="{{course_url}}">{{course_name}}</a></td><td>{{machine_name}}</td><td class="rank">{{#rank}}{{rank}}{{/rank}}{{#copy_of}}copy of <a href="{{copy_url}}">{{copy_of}}</a>{{/copy_of}}</td><td class="time">{{time}}</td><td><time datetime="{{date_iso}}">{{date}}</time></td><td><a href="{{watch_url}}">Watch<span class="sr"> on {{course_name}}, {{machine_name}}</span></a></td></tr>
{{/runs}}</tbody>
</table></div>{{/has_runs}}
)T";

// The script gets its input from the data attributes of the watch element: the files to load, the
// machine, the frame count and, if the query asked for one, the start frame, which WebSite::watch
// limits to 65535. The buttons carry no handlers of their own; the ids and data-act values are
// what a script can hold on to, so a change to one must be made on both sides. The file links stay
// outside that element and work without JavaScript.
const char* const WATCH = R"T(<h1>{{player}} on <a href="{{course_url}}">{{course_name}}</a></h1>
<p>{{machine_name}}, {{time}}{{#rank}}, rank {{rank}}{{/rank}}{{#copy_of}}, a copy of the ride of <a href="{{copy_url}}">{{copy_of}}</a>{{/copy_of}}. Laps {{#laps}}<span class="lap">{{lap}}</span> {{/laps}}</p>
<div id="watch" class="watch" data-course="{{course_file_url}}" data-record="{{record_url}}" data-machine="{{machine}}" data-frames="{{frames}}"{{#at}} data-at="{{at}}"{{/at}} data-module="/static/kvr-watch.js">
<canvas id="screen" width="640" height="400" aria-label="The race as the game shows it"></canvas>
<noscript><p>Watching a run replays it with the game's own code in the browser, which needs JavaScript. The files below replay it in the game.</p></noscript>
<p id="status" class="status" role="status" aria-live="polite">Loading the game...</p>
<div class="controls" role="group" aria-label="Watch controls">
<button type="button" data-act="restart" title="Restart (Home)">Restart</button>
<button type="button" data-act="back5" title="Back 5 s (PageUp)">-5 s</button>
<button type="button" data-act="stepback" title="Frame back (,)">&lt; Frame</button>
<button type="button" data-act="pause" title="Pause (Space)" aria-pressed="false">Pause</button>
<button type="button" data-act="step" title="Frame forward (.)">Frame &gt;</button>
<button type="button" data-act="fwd5" title="Forward 5 s (PageDown)">+5 s</button>
<button type="button" data-act="slower" title="Slower (-)">Slower</button>
<span id="speed" class="speed">1x</span>
<button type="button" data-act="faster" title="Faster (+)">Faster</button>
<label>Cockpit <select id="cockpit"><option value="0">{{player}}</option><option value="1">Rival A</option><option value="2">Rival B</option><option value="3">Rival C</option></select></label>
<label><input type="checkbox" id="sound"> Engine sound</label>
</div>
<ol id="laps" class="laps" aria-label="Lap times reached"></ol>
</div>
<p><a href="{{course_file_url}}" download="{{course_file_name}}">Course file {{course_file_name}}</a> · <a href="{{record_url}}" download="{{record_file_name}}">Record file of this run</a></p>
)T";

// Shared by every 404 of the site; what is the full sentence the caller passes to not_found().
const char* const NOT_FOUND = R"T(<h1>Not found</h1>
<p>{{what}}</p>
<p><a href="/">All courses</a></p>
)T";

}  // namespace kvr::league::web::templates
