import { describe, expect, it } from 'vitest';
import dotWhiteJson from '../src/kit/animations/dotWhite.json';
import spinnerJson from '../src/kit/animations/spinner.json';
import { progressWidth, radioCurrentValue } from '../src/kit/logic.js';

describe('the progress bar width', () => {
  it.each([
    [150, 100, '150%'],
    [0, 0, '0%'],
    [50, undefined, '50%'],
    [3, 0.5, '300%'],
    [1, 4, '25%'],
  ])('value %s of max %s is %s', (value, max, width) => {
    expect(progressWidth(value, max)).toBe(width);
  });
});

describe('the checked entry of a radio group', () => {
  it.each([
    ['b', 'a', 'b'],
    [null, 'a', 'a'],
    [undefined, 'a', 'a'],
    ['', 'a', ''],
  ])('value %s with default %s checks %s', (value, defaultValue, current) => {
    expect(radioCurrentValue(value, defaultValue)).toBe(current);
  });
});

// The key frames of an animated property, as [frame, first value].
const keys = (property) => property.k.map((key) => [key.t, key.s[0]]);

describe('the spinner animations', () => {
  it('are Lottie 5.9.0 compositions of the given sizes and lengths, without images', () => {
    for (const [data, w, h, op] of [
      [spinnerJson, 128, 128, 30],
      [dotWhiteJson, 96, 24, 24],
    ]) {
      expect(data).toMatchObject({ v: '5.9.0', fr: 29.97, ip: 0, op, w, h, assets: [] });
    }
  });

  it('turns and trims the spinner arc over a fixed track', () => {
    const [arc, track] = spinnerJson.layers;
    expect(keys(arc.ks.r)).toEqual([[0, -90], [30, 270]]);
    const trim = arc.shapes.find((s) => s.ty === 'tm');
    expect(keys(trim.e)).toEqual([[0, 10], [20, 100]]);
    expect(keys(trim.s)).toEqual([[10, 0], [30, 100]]);
    expect(arc.ks.o.k).toBe(50);
    expect(track.ks.o.k).toBe(10);
    const ring = (layer) => layer.shapes[0].it;
    // Arc: radius 53, 22 wide; track: the band between the radii 41.6 and 64.
    expect(ring(arc)[0].s.k).toEqual([106, 106]);
    expect(ring(arc)[1].w.k).toBe(22);
    const [d, w] = [ring(track)[0].s.k[0], ring(track)[1].w.k];
    expect([d / 2 - w / 2, d / 2 + w / 2].map((r) => +r.toFixed(3))).toEqual([41.6, 64]);
  });

  it('shrinks and grows the three dots in turn', () => {
    const dots = dotWhiteJson.layers.map((layer) => [layer.ks.p.k[0], keys(layer.ks.s)]);
    expect(dots).toEqual([
      [12.5, [[0, 80], [6, 0], [12, 0], [18, 100], [24, 100]]],
      [48, [[0, 100], [2, 100], [9, 0], [15, 0], [21, 100]]],
      [83.5, [[0, 100], [5, 100], [12, 0], [18, 0], [24, 100]]],
    ]);
  });
});
