// The capture overlay's arithmetic: whole-pixel points inside the viewport, the area between
// two points, and the size a selection needs.
import { describe, expect, it } from 'vitest';
import { areaBetween, monitorName, pagePoint, passes } from '../src/pages/capture/selection.js';

describe('capture selection', () => {
  it.each([
    [100.4, 50.6, { x: 100, y: 51 }],
    [-0.5, 12, { x: 0, y: 12 }],
    [-30, -2, { x: 0, y: 0 }],
    [950.2, 600, { x: 800, y: 450 }],
    [799.6, 449.5, { x: 800, y: 450 }],
    [Number.NaN, undefined, { x: 0, y: 0 }],
  ])('the point (%s, %s) is %o in a viewport of 800 x 450', (x, y, point) => {
    expect(pagePoint(x, y, 800, 450)).toEqual(point);
  });

  it('gives a drag and its mirror image the same area', () => {
    const area = { x: 100, y: 50, width: 200, height: 150 };
    expect(areaBetween({ x: 300, y: 200 }, { x: 100, y: 50 })).toEqual(area);
    expect(areaBetween({ x: 100, y: 50 }, { x: 300, y: 200 })).toEqual(area);
    expect(areaBetween({ x: 100, y: 200 }, { x: 300, y: 50 })).toEqual(area);
  });

  it.each([
    [11, 11, true],
    [10, 50, false],
    [50, 10, false],
    [0, 0, false],
  ])('a selection of %i x %i passes: %s', (width, height, ok) => {
    expect(passes({ x: 0, y: 0, width, height })).toBe(ok);
  });

  it.each([
    [{ name: 'DUMMY1' }, 'DUMMY1'],
    [{ name: null }, ''],
    [{}, ''],
    [null, ''],
  ])('takes the monitor name of %o as %o', (monitor, name) => {
    expect(monitorName(monitor)).toBe(name);
  });
});
