import { describe, expect, it } from 'vitest';
import { handOffTheme, themeForNative } from '../src/shell/theme.js';

function recorder(answers = {}) {
  const calls = [];
  const invoke = (cmd, args) => {
    calls.push(args === undefined ? [cmd] : [cmd, args]);
    const answer = answers[cmd];
    if (answer instanceof Error) return Promise.reject(answer);
    return Promise.resolve(answer ?? null);
  };
  return { calls, invoke };
}

describe('the theme hand-off', () => {
  it.each([
    ['auto', 'system'],
    ['light', 'light'],
    ['dark', 'dark'],
  ])('hands the choice %s on as %s', (choice, theme) => {
    expect(themeForNative(choice)).toBe(theme);
  });

  it.each([
    [null, false],
    ['linux', false],
    ['windows', false],
    ['macos', true],
  ])('with the family %s, also sets the service theme: %s', async (family, alsoSet) => {
    const { calls, invoke } = recorder({ 'plugin:theme|get_theme': 'auto' });
    await handOffTheme(invoke, family);
    const expected = [['plugin:theme|get_theme'], ['update_theme', { theme: 'system' }]];
    if (alsoSet) expected.push(['plugin:theme|set_theme', { theme: 'system' }]);
    expect(calls).toEqual(expected);
  });

  it('hands nothing on when the theme service fails, and lets the failure through', async () => {
    const { calls, invoke } = recorder({ 'plugin:theme|get_theme': new Error('refused') });
    await expect(handOffTheme(invoke, 'linux')).rejects.toThrow('refused');
    expect(calls).toEqual([['plugin:theme|get_theme']]);
  });
});
