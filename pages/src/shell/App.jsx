// The root layout of every page: holds the router's current page and hands the colour theme to
// the native side.
import { useEffect, useState } from 'react';
import { Outlet } from 'react-router';
import { invoke, osFamily } from '../native.js';
import { handOffTheme } from './theme.js';
import './App.css';

export default function App({ children }) {
  // None until read, then the value that the native side placed in the page.
  const [family, setFamily] = useState(null);

  useEffect(() => {
    setFamily(osFamily());
  }, []);

  useEffect(() => {
    // Once at start and once more when the family is known; failures are not caught.
    handOffTheme(invoke, family);
  }, [family]);

  return <div className="root-wrap">{children ?? <Outlet />}</div>;
}
