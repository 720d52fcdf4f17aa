// Whether the page's window is on screen. The web view reports a hidden window as a hidden
// document, so this follows the window's own showing and hiding, which focus does not: a window
// also gains and loses the focus while it stays shown.
import { useEffect, useRef, useState } from 'react';

const onScreen = () => typeof document === 'undefined' || document.visibilityState === 'visible';

export function useWindowVisible() {
  const [visible, setVisible] = useState(onScreen);
  useEffect(() => {
    const update = () => setVisible(onScreen());
    document.addEventListener('visibilitychange', update);
    return () => document.removeEventListener('visibilitychange', update);
  }, []);
  return visible;
}

// Calls `onHidden` or `onShown` for each hiding and showing of the window, in the report itself: a
// hiding and a showing close together can render once, with the visibility as before, and a change
// read off that state would be missed. The engine's reports are queued tasks that read the state
// when they run, so the report of a hiding can come once the window is back, reading "visible", and
// a showing can be reported twice. The window's loss of focus comes after the hiding (the window
// system tells of it once the window is gone), and the page reads "hidden" then: a hiding is seen
// there too, however soon the window comes back.
export function useWindowShowings({ onHidden, onShown }) {
  const handlers = useRef({ onHidden, onShown });
  handlers.current = { onHidden, onShown };
  useEffect(() => {
    let last = onScreen();
    const report = () => {
      const now = onScreen();
      if (now === last) return;
      last = now;
      (now ? handlers.current.onShown : handlers.current.onHidden)?.();
    };
    document.addEventListener('visibilitychange', report);
    window.addEventListener('blur', report);
    return () => {
      document.removeEventListener('visibilitychange', report);
      window.removeEventListener('blur', report);
    };
  }, []);
}
