// The page: draws the model (core.js) on a canvas and plays it.
'use strict';

(function () {
  var core = MobstatCore;
  // Colour-blind-safe colours (Okabe and Ito) for the largest components,
  // in order of size; smaller components grey, isolated nodes white in a
  // black ring.
  var PALETTE = ['#0072b2', '#e69f00', '#009e73', '#cc79a7', '#56b4e9', '#d55e00', '#f0e442'];
  var OTHER = '#8c8c8c';
  var ISOLATED = '#ffffff';
  var LINK = 'rgba(40, 40, 40, 0.22)';
  var BEFORE = '#222222';
  var AFTER = '#c0392b';

  var hook = { ready: false, error: null };
  window.mobstatView = hook;

  var data, model;
  try {
    data = JSON.parse(document.getElementById('mobstat-data').textContent);
    model = new core.Model(data);
  } catch (e) {
    hook.error = String(e && e.message || e);
    document.body.textContent = 'This page could not read its data: ' + hook.error;
    return;
  }

  var canvas = document.getElementById('arena');
  var ctx = canvas.getContext('2d', { alpha: false });
  var playButton = document.getElementById('play');
  var speedSelect = document.getElementById('speed');
  var slider = document.getElementById('slider');
  var clock = document.getElementById('clock');
  var panel = document.getElementById('panel');

  var begin = model.begin, end = model.end, n = model.n;
  var t = begin;
  var playing = false;
  var lastNow = 0;
  var dirty = true;
  var selected = -1;
  var frames = 0;
  var comps = null;
  var colour = new Array(n);
  var radius = n <= 100 ? 5 : n <= 1000 ? 3.5 : n <= 3000 ? 2.5 : 1.75;
  var view = { scale: 1, ox: 0, oy: 0, width: 0, height: 0, dpr: 1 };
  var arena = data.arena.slice();
  if (!(arena[2] > arena[0])) { arena[0] -= 1; arena[2] += 1; }
  if (!(arena[3] > arena[1])) { arena[1] -= 1; arena[3] += 1; }

  function fmt(x, digits) {
    if (!isFinite(x)) return String(x);
    return x.toFixed(digits === undefined ? 3 : digits);
  }

  // --- Layout -------------------------------------------------------------
  function resize() {
    var rect = canvas.getBoundingClientRect();
    var dpr = window.devicePixelRatio || 1;
    view.dpr = dpr;
    view.width = rect.width;
    view.height = rect.height;
    canvas.width = Math.max(1, Math.round(rect.width * dpr));
    canvas.height = Math.max(1, Math.round(rect.height * dpr));
    var m = 12;
    var sx = (rect.width - 2 * m) / (arena[2] - arena[0]);
    var sy = (rect.height - 2 * m) / (arena[3] - arena[1]);
    view.scale = Math.max(1e-300, Math.min(sx, sy));
    // Centred; y grows upwards as in the trace.
    view.ox = (rect.width - view.scale * (arena[2] - arena[0])) / 2 - view.scale * arena[0];
    view.oy = (rect.height + view.scale * (arena[3] - arena[1])) / 2 + view.scale * arena[1];
    charts.forEach(function (c) { c.layout(); });
    dirty = true;
  }
  function sx(x) { return view.ox + view.scale * x; }
  function sy(y) { return view.oy - view.scale * y; }

  // --- Charts -------------------------------------------------------------
  var charts = [];
  var series = data.series || {};
  var seriesTime = series.time || [];
  function Chart(key, title, digits) {
    var fig = document.createElement('figure');
    var cap = document.createElement('figcaption');
    var cv = document.createElement('canvas');
    fig.appendChild(cap);
    fig.appendChild(cv);
    document.getElementById('charts').appendChild(fig);
    this.values = series[key] || [];
    this.title = title;
    this.digits = digits;
    this.cap = cap;
    this.canvas = cv;
    this.back = document.createElement('canvas');
    var lo = Infinity, hi = -Infinity;
    this.values.forEach(function (v) { if (v < lo) lo = v; if (v > hi) hi = v; });
    if (!(hi >= lo)) { lo = 0; hi = 1; }
    if (lo > 0 && lo < hi * 0.5) lo = 0;
    if (hi === lo) { hi += 1; lo = Math.max(0, lo - 1); }
    this.lo = lo;
    this.hi = hi;
  }
  Chart.prototype.layout = function () {
    var r = this.canvas.getBoundingClientRect();
    var dpr = window.devicePixelRatio || 1;
    this.w = Math.max(1, r.width);
    this.h = Math.max(1, r.height);
    this.canvas.width = this.back.width = Math.round(this.w * dpr);
    this.canvas.height = this.back.height = Math.round(this.h * dpr);
    var g = this.back.getContext('2d');
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
    g.fillStyle = '#ffffff';
    g.fillRect(0, 0, this.w, this.h);
    g.strokeStyle = '#dddddd';
    g.strokeRect(0.5, 0.5, this.w - 1, this.h - 1);
    g.fillStyle = '#666666';
    g.font = '10px system-ui, sans-serif';
    g.fillText(fmt(this.hi, this.digits), 3, 11);
    g.fillText(fmt(this.lo, this.digits), 3, this.h - 3);
    g.strokeStyle = '#0072b2';
    g.lineWidth = 1.25;
    g.beginPath();
    for (var k = 0; k < this.values.length; k++) {
      var px = this.x(seriesTime[k]), py = this.y(this.values[k]);
      if (k === 0) g.moveTo(px, py); else g.lineTo(px, py);
    }
    g.stroke();
  };
  Chart.prototype.x = function (time) { return 2 + (this.w - 4) * (time - begin) / (end - begin); };
  Chart.prototype.y = function (v) { return this.h - 3 - (this.h - 16) * (v - this.lo) / (this.hi - this.lo); };
  Chart.prototype.draw = function () {
    var g = this.canvas.getContext('2d');
    var dpr = window.devicePixelRatio || 1;
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.drawImage(this.back, 0, 0);
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
    var px = this.x(t);
    g.strokeStyle = '#d55e00';
    g.lineWidth = 1;
    g.beginPath();
    g.moveTo(px, 0);
    g.lineTo(px, this.h);
    g.stroke();
    var k = sampleAt(t);
    this.cap.textContent = this.title + (k >= 0 ? ': ' + fmt(this.values[k], this.digits) : '');
  };
  // The last sample at or before t.
  function sampleAt(time) {
    var lo = 0, hi = seriesTime.length - 1, best = -1;
    while (lo <= hi) {
      var mid = (lo + hi) >> 1;
      if (seriesTime[mid] <= time) { best = mid; lo = mid + 1; } else hi = mid - 1;
    }
    return best;
  }
  charts.push(new Chart('meanSpeed', 'mean speed', 3));
  if (data.links) {
    charts.push(new Chart('meanDegree', 'mean degree', 2));
    charts.push(new Chart('components', 'components', 0));
    charts.push(new Chart('largest', 'largest component fraction', 3));
  }

  // --- Side panel ---------------------------------------------------------
  function text(tag, s, cls) {
    var e = document.createElement(tag);
    e.textContent = s;
    if (cls) e.className = cls;
    return e;
  }
  (function about() {
    var a = document.getElementById('about');
    a.appendChild(text('h2', 'Scenario'));
    var lines = [n + ' nodes, ' + fmt(begin, 3) + ' to ' + fmt(end, 3) + ' s'];
    lines.push('arena ' + fmt(arena[0], 1) + '\u2013' + fmt(arena[2], 1) + ' \u00d7 ' + fmt(arena[1], 1) +
               '\u2013' + fmt(arena[3], 1) + (data.arenaFrom === 'echo' ? ' (echo block)' : ' (extent of the trace)'));
    if (data.links) {
      lines.push('links at range ' + data.range + (data.inclusive ? ' (at most)' : ' (closer than)') + ', ' +
                 model.L.count + ' link intervals, times to ' + model.L.step.toPrecision(3) + ' s');
    } else {
      lines.push('no links (--no-links)');
    }
    lines.forEach(function (s) { a.appendChild(text('div', s)); });
    if (data.warning) {
      var w = document.getElementById('warning');
      w.hidden = false;
      w.appendChild(text('h2', 'Settling'));
      w.appendChild(text('div', data.warning));
    }
    var lg = document.getElementById('legend');
    lg.appendChild(text('h2', 'Legend'));
    function key(swatchClass, style, label) {
      var row = document.createElement('div');
      row.className = 'key';
      var s = document.createElement('span');
      s.className = swatchClass;
      for (var k in style) s.style[k] = style[k];
      row.appendChild(s);
      row.appendChild(text('span', label));
      lg.appendChild(row);
    }
    if (data.links) {
      var names = ['largest component', '2nd largest', '3rd', '4th', '5th', '6th', '7th'];
      PALETTE.forEach(function (c, i) { key('swatch', { background: c }, names[i]); });
      key('swatch', { background: OTHER }, 'smaller components');
      key('swatch ring', {}, 'isolated node (no link)');
      key('line', { borderColor: 'rgba(40,40,40,0.5)' }, 'link');
    } else {
      key('swatch', { background: PALETTE[0] }, 'node');
    }
    key('line', { borderColor: BEFORE }, 'selected node: path so far');
    key('line', { borderColor: AFTER, borderTopStyle: 'dashed' }, 'selected node: path to come');
  })();

  // The panel of the selected node: its rows are built when the node is
  // selected and only their text changes from frame to frame, so that
  // the Deselect button stays put under the pointer while playing.
  var panelOf = -2, cells = {};
  function deselect() {
    selected = -1;
    dirty = true;
  }
  function buildPanel() {
    panel.textContent = '';
    cells = {};
    panelOf = selected;
    if (selected < 0) {
      panel.appendChild(text('p', 'Click a node to see it.', 'hint'));
      return;
    }
    panel.appendChild(text('h2', 'Node ' + selected));
    var table = document.createElement('table');
    var names = data.links ? ['position', 'speed', 'degree', 'component', 'neighbours'] : ['position', 'speed'];
    names.forEach(function (name) {
      var tr = document.createElement('tr');
      tr.appendChild(text('td', name));
      var td = text('td', '', name === 'neighbours' ? 'neighbours' : '');
      td.dataset.field = name;
      cells[name] = td;
      tr.appendChild(td);
      table.appendChild(tr);
    });
    panel.appendChild(table);
    var close = text('button', 'Deselect (Esc)');
    close.type = 'button';
    close.addEventListener('click', function () { deselect(); close.blur(); });
    panel.appendChild(close);
  }
  function set(name, value) {
    if (cells[name].textContent !== value) cells[name].textContent = value;
  }
  function showPanel() {
    if (panelOf !== selected) buildPanel();
    if (selected < 0) return;
    set('position', '(' + fmt(model.x[selected]) + ', ' + fmt(model.y[selected]) + ')');
    set('speed', fmt(core.speedAt(model.paths[selected], t)));
    if (!data.links) return;
    var neighbours = [];
    var st = model.state;
    for (var k = 0; k < st.size; k++) {
      var l = st.alive[k];
      if (model.L.a[l] === selected) neighbours.push(model.L.b[l]);
      else if (model.L.b[l] === selected) neighbours.push(model.L.a[l]);
    }
    neighbours.sort(function (x, y) { return x - y; });
    set('degree', String(neighbours.length));
    var rank = comps.rank[selected];
    set('component', comps.sizes[rank] === 1 ? 'isolated' : 'size ' + comps.sizes[rank]);
    var shown = neighbours.slice(0, 60).join(', ') + (neighbours.length > 60 ? ', \u2026' : '');
    set('neighbours', neighbours.length ? shown : 'none');
  }

  // --- Drawing ------------------------------------------------------------
  // The node's positions at t0, at every leg start and arrival between,
  // and at t1.
  function pathPoints(p, t0, t1) {
    var times = [t0];
    for (var k = 0; k < p.count; k++) {
      if (p.start[k] > t0 && p.start[k] < t1) times.push(p.start[k]);
      if (p.arrive[k] > t0 && p.arrive[k] < t1) times.push(p.arrive[k]);
    }
    times.push(t1);
    times.sort(function (a, b) { return a - b; });
    return times.map(function (time) { return core.positionAt(p, time); });
  }

  function strokePath(points, style, dashed) {
    ctx.strokeStyle = style;
    ctx.lineWidth = 2;
    ctx.setLineDash(dashed ? [6, 4] : []);
    ctx.beginPath();
    points.forEach(function (q, i) {
      if (i === 0) ctx.moveTo(sx(q[0]), sy(q[1])); else ctx.lineTo(sx(q[0]), sy(q[1]));
    });
    ctx.stroke();
    ctx.setLineDash([]);
  }

  // Many links are drawn straight into the pixels: each adds a little
  // darkness along its line, and many lines together come out dark. At
  // tens of thousands of links this is faster than stroking them with
  // the canvas.
  var raster = null;
  function linkRaster() {
    var W = canvas.width, H = canvas.height;
    if (raster && raster.W === W && raster.H === H) return raster;
    var img = ctx.createImageData(W, H);
    raster = { W: W, H: H, img: img, px: new Uint32Array(img.data.buffer), count: new Uint16Array(W * H),
               lut: new Uint32Array(256) };
    for (var c = 0; c < 256; c++) {
      var keep = Math.pow(0.62, c);
      var v = Math.round(40 + (255 - 40) * keep);
      raster.lut[c] = (255 << 24 | v << 16 | v << 8 | v) >>> 0;
    }
    return raster;
  }

  // Adds one line from (x0, y0) to (x1, y1), clipped to the pixels.
  function rasterLine(r, x0, y0, x1, y1) {
    var dx = x1 - x0, dy = y1 - y0;
    var t0 = 0, t1 = 1;
    var p = [-dx, dx, -dy, dy], q = [x0, r.W - 1 - x0, y0, r.H - 1 - y0];
    for (var i = 0; i < 4; i++) {
      if (p[i] === 0) {
        if (q[i] < 0) return;
      } else {
        var u = q[i] / p[i];
        if (p[i] < 0) { if (u > t1) return; if (u > t0) t0 = u; } else { if (u < t0) return; if (u < t1) t1 = u; }
      }
    }
    var ax = x0 + t0 * dx, ay = y0 + t0 * dy;
    var steps = Math.ceil(Math.max(Math.abs(dx), Math.abs(dy)) * (t1 - t0));
    var count = r.count, W = r.W;
    if (steps === 0) {
      count[(ay | 0) * W + (ax | 0)]++;
      return;
    }
    var ix = dx * (t1 - t0) / steps, iy = dy * (t1 - t0) / steps;
    for (var k = 0; k <= steps; k++) {
      count[((ay + k * iy) | 0) * W + ((ax + k * ix) | 0)]++;
    }
  }

  function drawLinks(st, X, Y, L, dpr) {
    var r = linkRaster();
    var count = r.count;
    count.fill(0);
    var s = view.scale * dpr, ox = view.ox * dpr, oy = view.oy * dpr;
    for (var k = 0; k < st.size; k++) {
      var l = st.alive[k];
      var a = L.a[l], b = L.b[l];
      rasterLine(r, ox + s * X[a], oy - s * Y[a], ox + s * X[b], oy - s * Y[b]);
    }
    // Darkness over the white arena; the grey outside shows through.
    var px = r.px, lut = r.lut;
    var ax0 = Math.max(0, Math.floor(sx(arena[0]) * dpr)), ax1 = Math.min(r.W, Math.ceil(sx(arena[2]) * dpr));
    var ay0 = Math.max(0, Math.floor(sy(arena[3]) * dpr)), ay1 = Math.min(r.H, Math.ceil(sy(arena[1]) * dpr));
    var outside = (255 << 24 | 0xf2 << 16 | 0xf0 << 8 | 0xee) >>> 0;
    for (var y = 0; y < r.H; y++) {
      var row = y * r.W;
      var inY = y >= ay0 && y < ay1;
      for (var x = 0; x < r.W; x++) {
        var c = count[row + x];
        px[row + x] = c ? lut[c > 255 ? 255 : c] : inY && x >= ax0 && x < ax1 ? 0xffffffff : outside;
      }
    }
    ctx.putImageData(r.img, 0, 0);
    ctx.strokeStyle = '#9aa0a6';
    ctx.lineWidth = 1;
    ctx.strokeRect(sx(arena[0]), sy(arena[3]), view.scale * (arena[2] - arena[0]), view.scale * (arena[3] - arena[1]));
  }

  // The plain way, for fewer links: the pixels cost a pass over the whole
  // canvas, which stroking a few thousand lines does not. The two cross
  // at about 10,000 links here (bench/view_draw_bench.js).
  var RASTER_FROM = 10000;
  var linkDrawing = 'auto';
  function strokeLinks(st, X, Y, L) {
    ctx.strokeStyle = LINK;
    ctx.lineWidth = 1;
    ctx.beginPath();
    for (var k = 0; k < st.size; k++) {
      var l = st.alive[k];
      ctx.moveTo(sx(X[L.a[l]]), sy(Y[L.a[l]]));
      ctx.lineTo(sx(X[L.b[l]]), sy(Y[L.b[l]]));
    }
    ctx.stroke();
  }

  function draw() {
    frames++;
    model.positions(t);
    var st = model.state.seek(t);
    comps = core.components(n, model.L, st.alive, st.size);
    var dpr = view.dpr;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.fillStyle = '#eef0f2';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(sx(arena[0]), sy(arena[3]), view.scale * (arena[2] - arena[0]), view.scale * (arena[3] - arena[1]));
    ctx.strokeStyle = '#9aa0a6';
    ctx.lineWidth = 1;
    ctx.strokeRect(sx(arena[0]), sy(arena[3]), view.scale * (arena[2] - arena[0]), view.scale * (arena[3] - arena[1]));

    var X = model.x, Y = model.y, L = model.L;
    var into = linkDrawing === 'raster' || (linkDrawing === 'auto' && st.size >= RASTER_FROM);
    if (st.size && !into) strokeLinks(st, X, Y, L);
    else if (st.size) drawLinks(st, X, Y, L, dpr);
    if (selected >= 0) {
      var p = model.paths[selected];
      strokePath(pathPoints(p, begin, t), BEFORE, false);
      strokePath(pathPoints(p, t, end), AFTER, true);
    }

    // Nodes, one path per colour.
    var groups = {};
    for (var i = 0; i < n; i++) {
      var rank = comps.rank[i];
      var c = !data.links ? PALETTE[0] : comps.sizes[rank] === 1 ? ISOLATED : rank < PALETTE.length ? PALETTE[rank] : OTHER;
      colour[i] = c;
      (groups[c] || (groups[c] = [])).push(i);
    }
    Object.keys(groups).forEach(function (c) {
      var list = groups[c];
      ctx.fillStyle = c;
      ctx.beginPath();
      for (var j = 0; j < list.length; j++) {
        var px = sx(X[list[j]]), py = sy(Y[list[j]]);
        ctx.moveTo(px + radius, py);
        ctx.arc(px, py, radius, 0, 2 * Math.PI);
      }
      ctx.fill();
      if (c === ISOLATED) {
        ctx.strokeStyle = '#000000';
        ctx.lineWidth = 1.5;
        ctx.stroke();
      }
    });
    if (selected >= 0) {
      ctx.strokeStyle = '#000000';
      ctx.lineWidth = 2;
      ctx.beginPath();
      ctx.arc(sx(X[selected]), sy(Y[selected]), radius + 4, 0, 2 * Math.PI);
      ctx.stroke();
    }

    clock.textContent = 't = ' + fmt(t, 3) + ' s of ' + fmt(begin, 0) + '\u2013' + fmt(end, 0) +
                        (data.links ? ', ' + st.size + ' links, ' + comps.sizes.length + ' components' : '');
    slider.value = String(Math.round(100000 * (t - begin) / (end - begin)));
    charts.forEach(function (ch) { ch.draw(); });
    showPanel();
    dirty = false;
  }

  // --- Playing ------------------------------------------------------------
  function setTime(time) {
    t = Math.min(end, Math.max(begin, time));
    dirty = true;
  }
  function setPlaying(on) {
    if (on && t >= end) t = begin;
    playing = on;
    playButton.innerHTML = on ? '&#10074;&#10074; Pause' : '&#9654; Play';
    dirty = true;
  }
  function frame(now) {
    if (playing) {
      var dt = Math.min(0.25, Math.max(0, (now - lastNow) / 1000));
      t = Math.min(end, t + dt * Number(speedSelect.value));
      if (t >= end) setPlaying(false);
      dirty = true;
    }
    lastNow = now;
    if (dirty) draw();
    window.requestAnimationFrame(frame);
  }

  playButton.addEventListener('click', function () { setPlaying(!playing); playButton.blur(); });
  document.getElementById('next').addEventListener('click', function (e) { setTime(model.nextEvent(t)); e.currentTarget.blur(); });
  document.getElementById('previous').addEventListener('click', function (e) { setTime(model.previousEvent(t)); e.currentTarget.blur(); });
  slider.addEventListener('input', function () { setTime(begin + (end - begin) * Number(slider.value) / 100000); });
  speedSelect.addEventListener('change', function () { speedSelect.blur(); });
  document.addEventListener('keydown', function (e) {
    if (e.key === ' ' || e.code === 'Space') {
      e.preventDefault();
      setPlaying(!playing);
    } else if (e.key === 'ArrowRight' && e.target !== slider) {
      e.preventDefault();
      setTime(model.nextEvent(t));
    } else if (e.key === 'ArrowLeft' && e.target !== slider) {
      e.preventDefault();
      setTime(model.previousEvent(t));
    } else if (e.key === 'Escape') {
      deselect();
    }
  });
  document.addEventListener('keyup', function (e) { if (e.key === ' ') e.preventDefault(); });
  canvas.addEventListener('click', function (e) {
    var r = canvas.getBoundingClientRect();
    var cx = e.clientX - r.left, cy = e.clientY - r.top;
    var best = -1, bestD = Math.max(8, radius + 4);
    for (var i = 0; i < n; i++) {
      var d = Math.hypot(sx(model.x[i]) - cx, sy(model.y[i]) - cy);
      if (d <= bestD) { bestD = d; best = i; }
    }
    selected = best;
    dirty = true;
  });
  window.addEventListener('resize', resize);

  // --- The test hook --------------------------------------------------------
  // window.mobstatView: the page's own figures for tests and scripts.
  hook.begin = begin;
  hook.end = end;
  hook.nodes = n;
  hook.linkStep = model.L.step;
  hook.radius = radius;
  hook.time = function () { return t; };
  hook.playing = function () { return playing; };
  hook.frames = function () { return frames; };
  hook.setTime = function (time) { setTime(time); draw(); return t; };
  hook.positions = function (time) {
    hook.setTime(time);
    var out = [];
    for (var i = 0; i < n; i++) out.push([model.x[i], model.y[i]]);
    return out;
  };
  hook.links = function (time) {
    hook.setTime(time);
    return model.state.list().map(function (l) { return [model.L.a[l], model.L.b[l]]; });
  };
  hook.screenOf = function (i) {
    var r = canvas.getBoundingClientRect();
    return { x: r.left + sx(model.x[i]), y: r.top + sy(model.y[i]) };
  };
  hook.colourOf = function (i) { return colour[i]; };
  hook.selected = function () { return selected; };
  hook.setLinkDrawing = function (how) { linkDrawing = how; dirty = true; };

  resize();
  draw();
  hook.ready = true;
  window.requestAnimationFrame(frame);
})();
