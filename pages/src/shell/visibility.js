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

// Calls `onHidden` or `onShown` as each report comes. A hiding and a showing close together can
// render once, with the visibility the same as before; a change read off that state would be
// missed, so what has to happen on each of them happens in the report itself.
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
    return () => document.removeEventListener('visibilitychange', report);
  }, []);
}
