// The model of the page: the node paths, the links and the components at
// any instant, from the data block that mobstat writes. No drawing here:
// these functions run in the browser and under Node's test runner alike.
'use strict';

var MobstatCore = (function () {
  // --- Node paths ---------------------------------------------------------
  // Every node's legs, as mobstat builds them: a leg starts at `start` at
  // its from point and runs straight at constant speed to its to point,
  // reached at `arrive`; from then on the node rests there. A rest has
  // arrive == start and its to point equal to its from point. The data
  // gives each node's first leg in full and every later leg as start,
  // arrive, to point (a rest as start, null): it starts where the node
  // stands at its start.

  // Where a node on leg k of `p` is at time t (t >= start): the end
  // points exactly, between them the same arithmetic as mobstat's.
  function legPosition(p, k, t, out) {
    if (!(t < p.arrive[k])) {
      out[0] = p.toX[k];
      out[1] = p.toY[k];
      return out;
    }
    var f = (t - p.start[k]) / (p.arrive[k] - p.start[k]);
    out[0] = p.fromX[k] + (p.toX[k] - p.fromX[k]) * f;
    out[1] = p.fromY[k] + (p.toY[k] - p.fromY[k]) * f;
    return out;
  }

  // One node's path from its list in the data.
  function nodePath(list) {
    var count = 1;
    for (var i = 6; i < list.length; ) {
      count++;
      i += list[i + 1] === null ? 2 : 4;
    }
    var p = {
      count: count,
      start: new Float64Array(count), arrive: new Float64Array(count),
      fromX: new Float64Array(count), fromY: new Float64Array(count),
      toX: new Float64Array(count), toY: new Float64Array(count)
    };
    p.fromX[0] = list[0]; p.fromY[0] = list[1];
    p.start[0] = list[2]; p.arrive[0] = list[3];
    p.toX[0] = list[4]; p.toY[0] = list[5];
    var at = [0, 0];
    var k = 1;
    for (var j = 6; j < list.length; k++) {
      var s = list[j];
      legPosition(p, k - 1, s, at);
      p.start[k] = s;
      p.fromX[k] = at[0];
      p.fromY[k] = at[1];
      if (list[j + 1] === null) {
        p.arrive[k] = s;
        p.toX[k] = at[0];
        p.toY[k] = at[1];
        j += 2;
      } else {
        p.arrive[k] = list[j + 1];
        p.toX[k] = list[j + 2];
        p.toY[k] = list[j + 3];
        j += 4;
      }
    }
    return p;
  }

  // The leg in effect at t: the last that starts at or before t (the
  // first leg when t is before every later start).
  function legAt(p, t) {
    var lo = 0, hi = p.count - 1;
    while (lo < hi) {
      var mid = (lo + hi + 1) >> 1;
      if (p.start[mid] <= t) lo = mid; else hi = mid - 1;
    }
    return lo;
  }

  function positionAt(p, t, out) {
    return legPosition(p, legAt(p, t), t, out || [0, 0]);
  }

  // The speed at t: the leg's length over its duration while it moves.
  function speedAt(p, t) {
    var k = legAt(p, t);
    if (!(p.start[k] <= t && t < p.arrive[k])) return 0;
    return Math.hypot(p.toX[k] - p.fromX[k], p.toY[k] - p.fromY[k]) / (p.arrive[k] - p.start[k]);
  }

  // --- Links --------------------------------------------------------------
  function decodeBase64(text) {
    var raw = atob(text);
    var bytes = new Uint8Array(raw.length);
    for (var i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }

  function BitReader(bytes) {
    this.bytes = bytes;
    this.pos = 0; // in bits
  }
  BitReader.prototype.bit = function () {
    var byte = this.bytes[this.pos >> 3];
    if (byte === undefined) throw new Error('link stream cut short');
    var b = (byte >> (7 - (this.pos & 7))) & 1;
    this.pos++;
    return b;
  };
  // n bits, highest first, as a number (n <= 53).
  BitReader.prototype.bits = function (n) {
    var v = 0;
    for (var i = 0; i < n; i++) v = v * 2 + this.bit();
    return v;
  };
  // An exponential-Golomb code of order k.
  BitReader.prototype.golomb = function (k) {
    var zeros = 0;
    while (this.bit() === 0) {
      if (++zeros > 60) throw new Error('bad link stream');
    }
    var w = 1;
    for (var i = 0; i < zeros + k; i++) w = w * 2 + this.bit();
    return w - Math.pow(2, k);
  };

  // The link intervals: pairs a < b linked from `up` to `down` (Infinity:
  // to the end), ordered by pair and up time. Times are whole steps of
  // 2^step seconds from the begin.
  function decodeLinks(links, begin, end) {
    var n = links ? links.count : 0;
    var out = {
      count: n,
      a: new Int32Array(n), b: new Int32Array(n),
      up: new Float64Array(n), down: new Float64Array(n),
      step: links ? Math.pow(2, links.step) : 0
    };
    if (!n) return out;
    var r = new BitReader(decodeBase64(links.data));
    var q = out.step;
    var top = Math.ceil((end - begin) / q);
    var a = 0, b = 0;
    for (var i = 0; i < n; i++) {
      var da = r.golomb(0);
      if (da === 0) {
        b += r.golomb(0);
      } else {
        a += da;
        b = a + 1 + r.golomb(0);
      }
      var u = r.bits(links.upBits);
      var d = u + r.golomb(links.durationK);
      out.a[i] = a;
      out.b[i] = b;
      out.up[i] = u === 0 ? begin : begin + u * q;
      out.down[i] = d > top ? Infinity : begin + d * q;
    }
    return out;
  }

  // Whether link i is there at t, as mobstat's samples see it: under the
  // strict rule a link is not there yet at the instant it comes up, nor
  // any more at the instant it goes down; with `inclusive` it is, at
  // both. The links present at the begin are there at the begin.
  function linkedAt(L, i, t, begin, inclusive) {
    var up = L.up[i], down = L.down[i];
    if (inclusive) return up <= t && t <= down;
    return (up < t || up === begin) && t < down;
  }

  // Every link there at t, by a look at each (for tests and checks).
  function linksAt(L, t, begin, inclusive) {
    var out = [];
    for (var i = 0; i < L.count; i++) if (linkedAt(L, i, t, begin, inclusive)) out.push(i);
    return out;
  }

  // The links there at t, kept up to date as t moves: the ups and the
  // downs in time order, two cursors, and the set of links alive.
  function LinkState(L, begin, inclusive) {
    this.L = L;
    this.begin = begin;
    this.inclusive = inclusive;
    var n = L.count;
    this.ups = order(n, L.up);
    this.downs = order(n, L.down);
    this.upTimes = sortedBy(this.ups, L.up);
    this.downTimes = sortedBy(this.downs, L.down);
    this.nUp = 0;
    this.nDown = 0;
    this.mark = new Int8Array(n); // ups passed minus downs passed
    this.where = new Int32Array(n).fill(-1);
    this.alive = new Int32Array(n);
    this.size = 0;
  }

  function order(n, key) {
    var idx = new Int32Array(n);
    for (var i = 0; i < n; i++) idx[i] = i;
    return idx.sort(function (x, y) { return key[x] - key[y] || x - y; });
  }

  function sortedBy(idx, key) {
    var out = new Float64Array(idx.length);
    for (var i = 0; i < idx.length; i++) out[i] = key[idx[i]];
    return out;
  }

  // The count of values in sorted `a` below t (or at most t with `orEqual`).
  function countBefore(a, t, orEqual) {
    var lo = 0, hi = a.length;
    while (lo < hi) {
      var mid = (lo + hi) >> 1;
      if (a[mid] < t || (orEqual && a[mid] === t)) lo = mid + 1; else hi = mid;
    }
    return lo;
  }

  LinkState.prototype.change = function (i, by) {
    var before = this.mark[i];
    var after = before + by;
    this.mark[i] = after;
    if (after === 1 && before !== 1) {
      this.where[i] = this.size;
      this.alive[this.size++] = i;
    } else if (before === 1 && after !== 1) {
      var at = this.where[i];
      var last = this.alive[--this.size];
      this.alive[at] = last;
      this.where[last] = at;
      this.where[i] = -1;
    }
  };

  LinkState.prototype.seek = function (t) {
    var nUp, nDown;
    if (this.inclusive) {
      nUp = countBefore(this.upTimes, t, true);
      nDown = countBefore(this.downTimes, t, false);
    } else {
      nUp = countBefore(this.upTimes, t, t === this.begin);
      nDown = countBefore(this.downTimes, t, true);
    }
    while (this.nUp < nUp) this.change(this.ups[this.nUp++], 1);
    while (this.nUp > nUp) this.change(this.ups[--this.nUp], -1);
    while (this.nDown < nDown) this.change(this.downs[this.nDown++], -1);
    while (this.nDown > nDown) this.change(this.downs[--this.nDown], 1);
    return this;
  };

  // The alive links' indices, in order.
  LinkState.prototype.list = function () {
    return Array.prototype.slice.call(this.alive, 0, this.size).sort(function (x, y) { return x - y; });
  };

  // --- Components ---------------------------------------------------------
  // The connected components of `n` nodes under the links alive[0 .. size):
  // for each node the rank of its component by size (largest first; equal
  // sizes by their smallest node), the sizes by rank, and the degrees.
  function components(n, L, alive, size) {
    var parent = new Int32Array(n);
    var degree = new Int32Array(n);
    for (var i = 0; i < n; i++) parent[i] = i;
    function find(x) {
      while (parent[x] !== x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
      }
      return x;
    }
    for (var k = 0; k < size; k++) {
      var l = alive[k];
      var a = L.a[l], b = L.b[l];
      degree[a]++;
      degree[b]++;
      var ra = find(a), rb = find(b);
      if (ra !== rb) {
        if (ra < rb) parent[rb] = ra; else parent[ra] = rb;
      }
    }
    var count = new Int32Array(n);
    var roots = [];
    for (var j = 0; j < n; j++) {
      var r = find(j);
      if (count[r]++ === 0) roots.push(r);
    }
    roots.sort(function (x, y) { return count[y] - count[x] || x - y; });
    var rankOfRoot = new Int32Array(n);
    var sizes = new Int32Array(roots.length);
    for (var q = 0; q < roots.length; q++) {
      rankOfRoot[roots[q]] = q;
      sizes[q] = count[roots[q]];
    }
    var rank = new Int32Array(n);
    for (var m = 0; m < n; m++) rank[m] = rankOfRoot[find(m)];
    return { rank: rank, sizes: sizes, degree: degree };
  }

  // --- The model ----------------------------------------------------------
  function Model(data) {
    this.data = data;
    this.n = data.nodes;
    this.begin = data.begin;
    this.end = data.end;
    this.inclusive = !!data.inclusive;
    this.paths = data.legs.map(nodePath);
    this.L = decodeLinks(data.links, data.begin, data.end);
    this.state = new LinkState(this.L, data.begin, this.inclusive);
    this.x = new Float64Array(this.n);
    this.y = new Float64Array(this.n);
    this.events = null;
  }

  // Every node's position at t into this.x, this.y.
  Model.prototype.positions = function (t) {
    var at = [0, 0];
    for (var i = 0; i < this.n; i++) {
      positionAt(this.paths[i], t, at);
      this.x[i] = at[0];
      this.y[i] = at[1];
    }
  };

  // The instants at which something changes: setdest lines, arrivals and
  // links coming up or going down, inside the window, in order.
  Model.prototype.eventTimes = function () {
    if (this.events) return this.events;
    var all = [];
    var b = this.begin, e = this.end;
    function add(t) { if (t >= b && t <= e) all.push(t); }
    for (var i = 0; i < this.n; i++) {
      var p = this.paths[i];
      for (var k = 0; k < p.count; k++) {
        add(p.start[k]);
        if (p.arrive[k] > p.start[k]) add(p.arrive[k]);
      }
    }
    for (var j = 0; j < this.L.count; j++) {
      add(this.L.up[j]);
      add(this.L.down[j]);
    }
    var sorted = Float64Array.from(all).sort();
    var out = [];
    for (var m = 0; m < sorted.length; m++) if (m === 0 || sorted[m] !== sorted[m - 1]) out.push(sorted[m]);
    this.events = Float64Array.from(out);
    return this.events;
  };

  Model.prototype.nextEvent = function (t) {
    var ev = this.eventTimes();
    var k = countBefore(ev, t, true);
    return k < ev.length ? ev[k] : this.end;
  };

  Model.prototype.previousEvent = function (t) {
    var ev = this.eventTimes();
    var k = countBefore(ev, t, false);
    return k > 0 ? ev[k - 1] : this.begin;
  };

  return {
    legPosition: legPosition, nodePath: nodePath, legAt: legAt, positionAt: positionAt, speedAt: speedAt,
    decodeBase64: decodeBase64, decodeLinks: decodeLinks, linkedAt: linkedAt, linksAt: linksAt,
    LinkState: LinkState, components: components, Model: Model
  };
})();

if (typeof module !== 'undefined' && module.exports) module.exports = MobstatCore;
