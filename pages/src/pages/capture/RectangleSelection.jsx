// A surface on which the user drags a rectangle with the primary button. It reports the press,
// every move of the drag (press point and pointer, whole page pixels), and the end of a drag: a
// release over the page or the pointer leaving it, also when no drag is under way. A pointer
// that comes back with the button still held does not resume the drag. The box fades in when it
// is first drawn and fades out when the drag ends.
import { useEffect, useRef, useState } from 'react';
import { pagePoint } from './selection.js';
import styles from './RectangleSelection.module.css';

const FADE_OUT_MS = 300;

function pointOf(event) {
  return pagePoint(event.clientX, event.clientY, window.innerWidth, window.innerHeight);
}

function isInside(event) {
  return event.clientX >= 0 && event.clientY >= 0 && event.clientX < window.innerWidth && event.clientY < window.innerHeight;
}

export default function RectangleSelection({ onPress, onMove, onEnd, className, children }) {
  const [box, setBox] = useState(null);
  const drag = useRef(null);
  const fade = useRef(null);
  // Whether the pointer was last seen over the page: leaving it ends a drag once.
  const inside = useRef(true);

  useEffect(() => () => clearTimeout(fade.current), []);

  const end = () => {
    if (drag.current) {
      drag.current = null;
      setBox((b) => (b ? { ...b, fading: true } : b));
      clearTimeout(fade.current);
      fade.current = setTimeout(() => setBox(null), FADE_OUT_MS);
    }
    onEnd();
  };

  const down = (event) => {
    event.preventDefault();
    inside.current = true;
    if (event.button !== 0) return;
    clearTimeout(fade.current);
    setBox(null);
    drag.current = { p: pointOf(event) };
    onPress();
  };

  // The box and the page follow the pointer while the button is held.
  const follow = (event) => {
    if (!drag.current || (event.buttons & 1) === 0) return;
    const { p } = drag.current;
    const q = pointOf(event);
    setBox({ x: Math.min(p.x, q.x), y: Math.min(p.y, q.y), width: Math.abs(p.x - q.x), height: Math.abs(p.y - q.y), fading: false });
    onMove(p, q);
  };

  const move = (event) => {
    event.preventDefault();
    follow(event);
    // Held, the button keeps the pointer's events coming here after it has left the window.
    const over = isInside(event);
    if (!over && inside.current) {
      inside.current = false;
      end();
    } else if (over) {
      inside.current = true;
    }
  };

  const up = () => {
    if (inside.current) end();
  };

  const leave = (event) => {
    if (!inside.current) return;
    // Where it left, kept within the page: the drag's part on this monitor.
    follow(event);
    inside.current = false;
    end();
  };

  return (
    <div
      className={className}
      onPointerDown={down}
      onPointerMove={move}
      onPointerUp={up}
      onPointerLeave={leave}
      onDragStart={(event) => event.preventDefault()}
    >
      {children}
      {box && (
        <div
          className={box.fading ? `${styles.box} ${styles.fading}` : styles.box}
          data-selection-box=""
          style={{ left: box.x, top: box.y, width: box.width, height: box.height }}
        />
      )}
    </div>
  );
}
