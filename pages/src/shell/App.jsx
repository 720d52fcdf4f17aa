// The root layout of every page: holds the router's current page and hands the colour theme to
// the native side.
import { useEffect } from 'react';
import { Outlet } from 'react-router';
import { invoke, osFamily } from '../native.js';
import { handOffTheme } from './theme.js';
import './App.css';

export default function App({ children }) {
  useEffect(() => {
    // Once at start, with the family the native side placed in the page; a second hand-off
    // would undo a theme that another page set meanwhile. Failures are not caught.
    handOffTheme(invoke, osFamily());
  }, []);

  return <div className="root-wrap">{children ?? <Outlet />}</div>;
}
