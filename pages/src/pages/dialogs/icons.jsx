// The small drawings of the dialog pages, 16 x 16 unless said otherwise. They paint with the
// current text colour, so the pages' styles choose the colour per theme and state.

const Icon = ({ children, size = 16, className }) => (
  <svg className={className} width={size} height={size} viewBox="0 0 16 16" aria-hidden="true" focusable="false">
    {children}
  </svg>
);

export function OpenInNewIcon({ className }) {
  return (
    <Icon className={className}>
      <path
        fill="currentColor"
        d="M9 2h5v5h-1.5V4.56L7.53 9.53 6.47 8.47l4.97-4.97H9V2zM3 4.5A1.5 1.5 0 0 1 4.5 3H7v1.5H4.5v7h7V9H13v2.5a1.5 1.5 0 0 1-1.5 1.5h-7A1.5 1.5 0 0 1 3 11.5v-7z"
      />
    </Icon>
  );
}

/** A door with an arrow pointing out of it. */
export function LogOutIcon({ className }) {
  return (
    <Icon className={className}>
      <path fill="currentColor" d="M3 3.5A1.5 1.5 0 0 1 4.5 2H9v1.5H4.5v9H9V14H4.5A1.5 1.5 0 0 1 3 12.5v-9z" />
      <path fill="currentColor" d="M11.44 4.97 14.47 8l-3.03 3.03-1.06-1.06 1.22-1.22H6.5v-1.5h5.1L10.38 6.03l1.06-1.06z" />
    </Icon>
  );
}

const outline = { fill: 'none', stroke: 'currentColor', strokeWidth: 1.5, strokeLinecap: 'round', strokeLinejoin: 'round' };
const solid = { fill: 'currentColor', stroke: 'currentColor', strokeWidth: 1.5, strokeLinecap: 'round', strokeLinejoin: 'round' };

export function SunIcon({ filled, className }) {
  const rays = [0, 45, 90, 135, 180, 225, 270, 315];
  return (
    <Icon className={className}>
      <circle cx="8" cy="8" r="2.75" {...(filled ? solid : outline)} />
      {rays.map((angle) => (
        <line key={angle} x1="8" y1="1.75" x2="8" y2="2.75" transform={`rotate(${angle} 8 8)`} {...outline} />
      ))}
    </Icon>
  );
}

export function MoonIcon({ filled, className }) {
  return (
    <Icon className={className}>
      <path d="M13.25 9.6A5.5 5.5 0 1 1 6.4 2.75a4.5 4.5 0 0 0 6.85 6.85z" {...(filled ? solid : outline)} />
    </Icon>
  );
}

/** A desktop monitor on its stand. */
export function MonitorIcon({ filled, className }) {
  return (
    <Icon className={className}>
      <rect x="1.75" y="2.75" width="12.5" height="8.5" rx="1.25" {...(filled ? solid : outline)} />
      <path d="M8 11.25v2M5.25 13.25h5.5" {...outline} />
    </Icon>
  );
}

/** A filled triangle with a cut-out exclamation mark, 32 x 32. */
export function WarningIcon({ className }) {
  return (
    <svg className={className} width="32" height="32" viewBox="0 0 32 32" aria-hidden="true" focusable="false">
      <path
        fill="currentColor"
        fillRule="evenodd"
        d="M16 3c.9 0 1.7.5 2.2 1.3l11.3 20.2c1 1.7-.3 3.8-2.2 3.8H4.7c-2 0-3.2-2.1-2.2-3.8L13.8 4.3C14.3 3.5 15.1 3 16 3zm-1.4 8h2.8l-.4 9h-2l-.4-9zM16 21.5a1.6 1.6 0 1 1 0 3.2 1.6 1.6 0 0 1 0-3.2z"
      />
    </svg>
  );
}
